/*
 * Rate-limits echoed core lines with fixed one-second windows. echo counts the lines in the
 * current window and tallies the excess as dropped; reportDropped writes that tally ahead of the
 * next echoed line, and finish writes it at the end.
 */
#include "services/core_output_echo.h"

#include "platform/logging/log_categories.h"

CoreOutputEcho::CoreOutputEcho(int linesPerSecond, Clock clock)
    : m_linesPerSecond(linesPerSecond), m_clock(std::move(clock))
{
    m_elapsed.start();
}

void CoreOutputEcho::echo(const QString &line)
{
    // An injected clock takes the place of the internal timer, which the constructor starts.
    const qint64 now = m_clock ? m_clock() : m_elapsed.elapsed();
    // Windows are fixed, not sliding: with 200 per second, the 201st line before 1000 ms is
    // dropped, and the first line at or after 1000 ms opens a new window.
    if (!m_started || now - m_windowStart >= 1000) {
        m_started = true;
        m_windowStart = now;
        m_inWindow = 0;
    }
    if (m_inWindow >= m_linesPerSecond) {
        ++m_dropped;
        return;
    }
    ++m_inWindow;
    reportDropped();
    qCDebug(lcSingbox).noquote() << QStringLiteral("[sing-box] ") + line;
}

void CoreOutputEcho::finish() { reportDropped(); }

void CoreOutputEcho::reportDropped()
{
    if (m_dropped == 0)
        return;
    qCDebug(lcSingbox).noquote() << QStringLiteral("[sing-box] … %1 lines dropped").arg(m_dropped);
    m_dropped = 0;
}
