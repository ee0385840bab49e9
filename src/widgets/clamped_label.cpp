/*
 * Draws wrapped text cut to a line limit, with linesAt as the single source of the lines.
 * heightForWidth counts those lines, sizeHint asks for them at the first hard line's width, and
 * paintEvent draws them one line spacing apart. Changes to text, limit or font call
 * updateGeometry, so the layout asks for the height again.
 */
#include "widgets/clamped_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

ClampedLabel::ClampedLabel(int maxLines, QWidget *parent) : QWidget(parent), m_maxLines(qMax(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag, layouts never call heightForWidth, and the label would keep one height at
    // every width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ClampedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ClampedLabel::setMaxLines(int lines)
{
    m_maxLines = qMax(1, lines);
    updateGeometry();
    update();
}

QStringList ClampedLabel::linesAt(int width) const
{
    QStringList out;
    // Empty text, or no width yet, gives no lines and so a height of 0.
    if (m_text.isEmpty() || width <= 0)
        return out;
    const QFontMetrics fm(font());
    // Hard line breaks count as lines too.
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (qsizetype pi = 0; pi < paragraphs.size(); ++pi) {
        const QString &paragraph = paragraphs.at(pi);
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QPair<int, int>> ranges;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ranges << qMakePair(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // An empty paragraph (two newlines in a row) still takes one blank line.
        if (ranges.isEmpty())
            ranges << qMakePair(0, 0);
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            // The check runs before each line is added, so with maxLines 1 the first line takes
            // everything. With maxLines 2 and "a\nb\nc", "a" is line one and line two becomes "b
            // c", elided only if wider than width.
            if (out.size() == m_maxLines - 1) {
                // The last line shown: the rest of everything, elided.
                QString rest = paragraph.mid(ranges.at(i).first);
                for (qsizetype more = pi + 1; more < paragraphs.size(); ++more)
                    rest += QLatin1Char(' ') + paragraphs.at(more);
                out << fm.elidedText(rest.simplified(), Qt::ElideRight, width);
                return out;
            }
            out << paragraph.mid(ranges.at(i).first, ranges.at(i).second).trimmed();
        }
    }
    return out;
}

int ClampedLabel::heightForWidth(int width) const
{
    const int lines = int(linesAt(width).size());
    return lines == 0 ? 0 : lines * QFontMetrics(font()).lineSpacing();
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // The preferred width is the first hard line's advance plus one pixel, capped at 400; a
    // 520-pixel first line asks for 400 and wraps there.
    const int w = qMin(fm.horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0)) + 1, 400);
    return QSize(w, heightForWidth(w));
}

QSize ClampedLabel::minimumSizeHint() const
{
    // A zero width lets the layout squeeze the label, while one line of height keeps non-empty
    // text visible.
    return QSize(0, m_text.isEmpty() ? 0 : QFontMetrics(font()).lineSpacing());
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    p.setFont(font());
    const QFontMetrics fm(font());
    // drawText takes a baseline, so the first line sits one ascent down.
    int y = fm.ascent();
    for (const QString &line : linesAt(width())) {
        p.drawText(0, y, line);
        y += fm.lineSpacing();
    }
}

void ClampedLabel::changeEvent(QEvent *event)
{
    // New font metrics change where lines wrap, so both the size and the painting are redone.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}
