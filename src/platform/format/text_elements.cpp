/*
 * Cuts text at the grapheme boundaries found by QTextBoundaryFinder, so leading counts visible
 * characters and initial upper-cases the first of them.
 */
#include "platform/format/text_elements.h"

#include <QTextBoundaryFinder>

QString TextElements::leading(const QString &text, int count)
{
    if (count <= 0 || text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // Running out of boundaries before count means the text is shorter, so it is returned
        // whole.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QString TextElements::initial(const QString &text) { return leading(text, 1).toUpper(); }
