/*
 * Splits chunks of child output into lines. An unterminated tail is kept in m_pending between
 * calls, each line is capped at m_maxLineBytes, and the excess is counted in m_dropped. flush()
 * hands out the tail at the end of output, and stripAnsi cleans a decoded line of terminal
 * escapes.
 */
#include "platform/process/line_splitter.h"

#include "platform/logging/log_categories.h"

#include <QRegularExpression>

#include <utility>

QList<QByteArray> LineSplitter::feed(const QByteArray &data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        qsizetype end = nl < 0 ? data.size() : nl;
        // Only a "\r" in this same read is excluded here. nl > start also keeps nl - 1 inside
        // data.
        if (nl > start && data.at(nl - 1) == '\r')
            --end;
        // Room left under the cap. With a cap of 8, 6 bytes pending and 5 new bytes, room is 2,
        // take is 2 and m_dropped grows by 3.
        const qsizetype room = qMax<qsizetype>(0, m_maxLineBytes - m_pending.size());
        const qsizetype take = qMin(room, end - start);
        m_pending.append(data.constData() + start, take);
        if (take < end - start) {
            if (m_dropped == 0)
                qCDebug(lcProcess).noquote()
                    << QStringLiteral("[process] output line longer than %1 bytes, the rest of it is dropped")
                           .arg(m_maxLineBytes);
            m_dropped += end - start - take;
        }
        if (nl < 0)
            break;
        // A "\r" cut from its "\n" by the read before is the pending line's last byte.
        lines.append(takeLine(nl == start));
        start = nl + 1;
    }
    return lines;
}

QByteArray LineSplitter::takeLine(bool chopCarriageReturn)
{
    QByteArray line = std::exchange(m_pending, {});
    // A line that overflowed keeps its "\r", because its last kept byte is line content, not the
    // cut-off terminator.
    if (chopCarriageReturn && m_dropped == 0 && line.endsWith('\r'))
        line.chop(1);
    m_dropped = 0;
    return line;
}

QList<QByteArray> LineSplitter::flush()
{
    QList<QByteArray> lines;
    if (!m_pending.isEmpty())
        lines.append(takeLine(true));
    m_dropped = 0;
    return lines;
}

QString LineSplitter::stripAnsi(const QString &text)
{
    if (!text.contains(QChar(0x1b)))
        return text;
    // CSI sequences (colours, cursor), OSC sequences ended by BEL or ST, and
    // the remaining two-character escapes.
    static const QRegularExpression re(QStringLiteral("\\x1b\\[[0-?]*[ -/]*[@-~]"
                                                      "|\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)?"
                                                      "|\\x1b[@-Z\\\\-_]"));
    QString out = text;
    out.remove(re);
    out.remove(QChar(0x1b)); // a lone, cut-off escape
    return out;
}
