#include "widgets/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent, int maxLines)
    : QLabel(text, parent), m_maxLines(qMax(1, maxLines))
{
    setTextFormat(Qt::PlainText);
}

QStringList ElidedLabel::lines(int width) const
{
    const QFontMetrics fm = fontMetrics();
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

QString ElidedLabel::shownText() const
{
    return lines(contentsRect().width()).join(QLatin1Char('\n'));
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int w = fm.horizontalAdvance(text());
    const int shown = qMax(1, int(lines(qMax(1, width())).size()));
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), fm.lineSpacing() * (m_maxLines == 1 ? 1 : shown) + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = contentsRect();
    const QStringList shown = lines(r.width());
    const int lineHeight = fontMetrics().lineSpacing();
    int y = r.top() + (m_maxLines == 1 ? (r.height() - lineHeight) / 2 : 0);
    for (const QString &line : shown) {
        style()->drawItemText(&p, QRect(r.left(), y, r.width(), lineHeight), int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                              palette(), isEnabled(), line, foregroundRole());
        y += lineHeight;
    }
}
