/*
 * Draws a label's text on a limited number of lines. shownText, heightForWidth and paintEvent all
 * use lines, so what is measured and what is drawn agree. One-line labels skip height-for-width
 * and centre their single line.
 */
#include "widgets/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent, int maxLines)
    : QLabel(text, parent), m_maxLines(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    if (m_maxLines > 1) {
        // As many lines as the text needs at the width given, up to the most.
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

QStringList ElidedLabel::lines(int width) const
{
    const QFontMetrics fm = fontMetrics();
    // One line, or no width yet, gives a single elided line of the whole text.
    if (m_maxLines == 1 || width <= 0)
        return {fm.elidedText(text(), Qt::ElideRight, qMax(0, width))};
    QStringList out;
    QTextLayout layout(text(), font());
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (out.size() == m_maxLines - 1) {
            // The last allowed line takes the rest of the text, cut.
            out << fm.elidedText(text().mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QString ElidedLabel::shownText() const { return lines(contentsRect().width()).join(QLatin1Char('\n')); }

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    const int w = fm.horizontalAdvance(text()) + m.left() + m.right();
    // The width asks for the whole text; a multi-line label's height follows its current width.
    return {w, m_maxLines == 1 ? fm.lineSpacing() + m.top() + m.bottom() : heightForWidth(width())};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // At least 1 pixel of inner width and at least one line, so an empty or tiny label still keeps
    // one line's height.
    const int inner = qMax(1, width - m.left() - m.right());
    return fontMetrics().lineSpacing() * qMax(1, int(lines(inner).size())) + m.top() + m.bottom();
}

// A zero minimum width lets the layout shrink the label below its text width.
QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = contentsRect();
    const QStringList shown = lines(r.width());
    const int lineHeight = fontMetrics().lineSpacing();
    // A single line is centred in the contents rectangle; several lines start at its top.
    int y = r.top() + (m_maxLines == 1 ? (r.height() - lineHeight) / 2 : 0);
    for (const QString &line : shown) {
        // Drawn through the style, which applies the label's horizontal alignment and the
        // palette's colours for the enabled state.
        style()->drawItemText(&p, QRect(r.left(), y, r.width(), lineHeight),
                              int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, palette(), isEnabled(),
                              line, foregroundRole());
        y += lineHeight;
    }
}
