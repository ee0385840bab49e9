#pragma once

#include "platform/process/command_runner.h"

#include <QList>
#include <QStringList>

// Records every command instead of running it and answers from a script of
// results given in advance (in order); when the script is used up it answers
// with defaultResult (exit code 0 unless changed).
class RecordingCommandRunner : public CommandRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        int timeoutMs = 0;
        bool operator==(const Call &other) const = default;
    };

    QCoro::Task<CommandResult> run(QString program, QStringList arguments, int timeoutMs = defaultTimeoutMs) override;

    void enqueueResult(const CommandResult &result) { m_script.append(result); }
    void enqueueExitCode(int exitCode);
    void enqueueFailedToStart(const QString &errorText = QStringLiteral("failed to start"));
    void setDefaultResult(const CommandResult &result) { m_default = result; }
    // Each command takes this long before it answers (a slow reg.exe).
    void setDelayMs(int ms) { m_delayMs = ms; }

    QList<Call> calls() const { return m_calls; }
    // Each call as one list: program followed by its arguments.
    QList<QStringList> commandLines() const;
    // The commands that have answered so far, in the order they answered.
    QList<QStringList> finishedCommandLines() const { return m_finished; }
    void clear()
    {
        m_calls.clear();
        m_script.clear();
        m_finished.clear();
    }

private:
    QList<Call> m_calls;
    QList<CommandResult> m_script;
    QList<QStringList> m_finished;
    int m_delayMs = 0;
    CommandResult m_default = [] {
        CommandResult r;
        r.exitCode = 0;
        return r;
    }();
};
