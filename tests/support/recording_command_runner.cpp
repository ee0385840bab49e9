/*
 * Implements the recording runner. run logs each call before answering, then takes the next
 * scripted result or, once the script is empty, the default. It logs the command line a second
 * time only when it answers. While a delay is pending, calls() already holds a command that
 * finishedCommandLines() does not.
 */
#include "recording_command_runner.h"

#include <QCoro/QCoroTimer>

#include <chrono>

QCoro::Task<CommandResult> RecordingCommandRunner::run(QString program, QStringList arguments, int timeoutMs)
{
    m_calls.append(Call{program, arguments, timeoutMs});
    // The result is chosen before the delay, so results are handed out in call order even when
    // calls overlap.
    const CommandResult result = m_script.isEmpty() ? m_default : m_script.takeFirst();
    // The runner outlives the commands in every test that slows them down.
    if (m_delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_delayMs));
    m_finished.append(QStringList{program} + arguments);
    co_return result;
}

void RecordingCommandRunner::enqueueExitCode(int exitCode)
{
    CommandResult result;
    result.exitCode = exitCode;
    m_script.append(result);
}

void RecordingCommandRunner::enqueueFailedToStart(const QString &errorText)
{
    CommandResult result;
    result.failedToStart = true;
    result.errorText = errorText;
    m_script.append(result);
}

QList<QStringList> RecordingCommandRunner::commandLines() const
{
    QList<QStringList> lines;
    for (const Call &call : m_calls)
        lines.append(QStringList{call.program} + call.arguments);
    return lines;
}
