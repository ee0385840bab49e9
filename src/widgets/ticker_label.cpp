#include "widgets/ticker_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

TickerLabel::TickerLabel(QWidget *parent) : PlainLabel(parent) {}

void TickerLabel::showText(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    fit();
}

void TickerLabel::changeEvent(QEvent *event)
{
    PlainLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

void TickerLabel::fit()
{
    // A style sheet's font applies at polish; measure with it.
    ensurePolished();
    const QFontMetrics fm(font());
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    QString shape = text();
    for (QChar &c : shape)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = widest;
    const QRect ink = fm.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::TextSingleLine, shape);
    const QMargins m = contentsMargins();
    const int frame = 2 * margin();
    const QSize need(std::max(ink.width(), fm.horizontalAdvance(shape)) + m.left() + m.right() + frame,
                     std::max(ink.height(), fm.height()) + m.top() + m.bottom() + frame);
    if (minimumSize() != need || maximumSize() != need)
        setFixedSize(need);
}
