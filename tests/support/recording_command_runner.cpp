#include "recording_command_runner.h"

QCoro::Task<CommandResult> RecordingCommandRunner::run(QString program, QStringList arguments, int timeoutMs)
{
    m_calls.append(Call { program, arguments, timeoutMs });
    if (!m_script.isEmpty())
        co_return m_script.takeFirst();
    co_return m_default;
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
        lines.append(QStringList { call.program } + call.arguments);
    return lines;
}
