#include "platform/process/line_splitter.h"

#include <QRegularExpression>

QList<QByteArray> LineSplitter::feed(const QByteArray &data)
{
    QList<QByteArray> lines;
    m_pending += data;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = m_pending.indexOf('\n', start);
        if (nl < 0)
            break;
        qsizetype end = nl;
        if (end > start && m_pending.at(end - 1) == '\r')
            --end;
        lines.append(m_pending.mid(start, end - start));
        start = nl + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

QList<QByteArray> LineSplitter::flush()
{
    QList<QByteArray> lines;
    if (!m_pending.isEmpty()) {
        QByteArray tail = m_pending;
        if (tail.endsWith('\r'))
            tail.chop(1);
        lines.append(tail);
        m_pending.clear();
    }
    return lines;
}

QString LineSplitter::stripAnsi(const QString &text)
{
    if (!text.contains(QChar(0x1b)))
        return text;
    // CSI sequences (colours, cursor), OSC sequences ended by BEL or ST, and
    // the remaining two-character escapes.
    static const QRegularExpression re(QStringLiteral(
        "\\x1b\\[[0-?]*[ -/]*[@-~]"
        "|\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)?"
        "|\\x1b[@-Z\\\\-_]"));
    QString out = text;
    out.remove(re);
    out.remove(QChar(0x1b));   // a lone, cut-off escape
    return out;
}
