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
        // A line past the cap is never read, however the pieces cut it.
        if (m_dropping || m_partial.size() + end > kMaxLine) {
            m_dropping = false;
        } else if (m_partial.isEmpty()) {
            read(data.first(end));
        } else {
            m_partial.append(data.first(end));
            read(m_partial);
        }
        m_partial.clear();
        data = data.sliced(end + 1);
    }
    if (!data.isEmpty() && !m_dropping) {
        // Checked before the copy: an over-long line is never held whole.
        if (m_partial.size() + data.size() > kMaxLine) {
            m_partial.clear();
            m_partial.squeeze();
            m_dropping = true;
        } else {
            m_partial.append(data);
        }
    }
    return last;
}
