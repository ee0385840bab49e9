#pragma once

#include <QString>

#include <QElapsedTimer>
#include <functional>

// Echoes the core's output lines to the client's own debug output at a
// bounded rate. A chatty core can write hundreds of megabytes in seconds;
// the connection log and the start detection still see every line (they
// read them before this), only the echo is cut: at most linesPerSecond lines
// in each second, then one "[sing-box] … N lines dropped" line for the rest,
// written before the next line that is echoed or when the output ends.
class CoreOutputEcho {
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr int defaultLinesPerSecond = 200;

    explicit CoreOutputEcho(int linesPerSecond = defaultLinesPerSecond, Clock clock = {});

    void echo(const QString &line);
    // The end of the output: reports what was left out since the last report.
    void finish();

private:
    void reportDropped();

    int m_linesPerSecond;
    Clock m_clock;
    QElapsedTimer m_elapsed;
    qint64 m_windowStart = 0;
    bool m_started = false;
    int m_inWindow = 0;
    qint64 m_dropped = 0;
};
