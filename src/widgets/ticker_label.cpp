#include "widgets/ticker_label.h"

#include "widgets/modal_layer.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

TickerLabel::TickerLabel(QWidget *parent) : PlainLabel(parent) {}

void TickerLabel::showText(const QString &text)
{
    if (text == this->text())
        return;
    // Under a dialog's card nothing of it can be seen: the text changes
    // without a repaint (QLabel asks for one itself), and the label is
    // painted with its text of then once the dialog goes.
    const bool unseen = isVisible() && ModalLayer::hidesWholly(this);
    if (unseen)
        setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(text);
    if (unseen)
        setAttribute(Qt::WA_UpdatesDisabled, false);
    fit();
}

void TickerLabel::changeEvent(QEvent *event)
{
    PlainLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_widest = QChar();
        m_fitted.clear();
        fit();
    }
}

void TickerLabel::fit()
{
    // A style sheet's font applies at polish; measure with it.
    ensurePolished();
    if (m_widest.isNull() || font() != m_font) {
        m_font = font();
        const QFontMetrics fm(m_font);
        m_widest = QLatin1Char('0');
        for (char d = '1'; d <= '9'; ++d)
            if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(m_widest))
                m_widest = QLatin1Char(d);
        m_fitted.clear();
    }
    QString shape = text();
    for (QChar &c : shape)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = m_widest;
    const QMargins m = contentsMargins();
    if (!m_fitted.isNull() && shape == m_fitted && m == m_fittedMargins && margin() == m_fittedMargin)
        return;
    const QFontMetrics fm(m_font);
    const QRect ink = fm.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::TextSingleLine, shape);
    const int frame = 2 * margin();
    const QSize need(std::max(ink.width(), fm.horizontalAdvance(shape)) + m.left() + m.right() + frame,
                     std::max(ink.height(), fm.height()) + m.top() + m.bottom() + frame);
    m_fitted = shape;
    m_fittedMargins = m;
    m_fittedMargin = margin();
    if (minimumSize() != need || maximumSize() != need)
        setFixedSize(need);
}
