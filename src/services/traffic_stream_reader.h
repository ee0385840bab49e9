#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <utility>

// Reads the core's traffic stream as it arrives: one JSON object of the two
// rates per line, lines split anywhere across the pieces the connection
// hands over. A piece gives the rates of the last well-formed line it
// completes (the older ones in it are already out of date); malformed lines
// are skipped. Whole lines are read where they lie, without a copy; only a
// line split across pieces is put together.
class TrafficStreamReader {
public:
    // A line that never ends is dropped once this long, so memory stays bounded.
    static constexpr qsizetype kMaxLine = 64 * 1024;

    // (up, down) in bytes per second of the last well-formed line `data`
    // completes; none when it completes no such line.
    std::optional<std::pair<qint64, qint64>> take(QByteArrayView data);

private:
    QByteArray m_partial;
};
