/*
 * Splits incoming bytes at each newline, hands every complete, trimmed line to
 * SingboxCore::parseTrafficLine and keeps only the latest successful parse. Bytes after the last
 * newline wait in m_partial for the next call.
 */
#include "services/traffic_stream_reader.h"

#include "services/singbox_core.h"

std::optional<std::pair<qint64, qint64>> TrafficStreamReader::take(QByteArrayView data)
{
    std::optional<std::pair<qint64, qint64>> last;
    const auto read = [&last](QByteArrayView line) {
        line = line.trimmed();
        if (line.isEmpty())
            return;
        if (const auto rates = SingboxCore::parseTrafficLine(line))
            last = rates;
    };
    qsizetype end;
    while ((end = data.indexOf('\n')) >= 0) {
        if (m_partial.isEmpty()) {
            read(data.first(end));
        } else {
            m_partial.append(data.first(end));
            read(m_partial);
            m_partial.clear();
        }
        data = data.sliced(end + 1);
    }
    if (!data.isEmpty()) {
        m_partial.append(data);
        // Dropping the buffer means that when the overlong line's newline finally comes, its tail
        // is read on its own.
        if (m_partial.size() > kMaxLine)
            m_partial.clear();
    }
    return last;
}
