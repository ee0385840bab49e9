#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

// Outcome of one short command. A command that ran and failed is not an
// exception: look at exitCode. failedToStart and timedOut tell the cases in
// which no exit code exists.
struct CommandResult {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QByteArray standardOutput;
    QByteArray standardError;
    bool failedToStart = false;
    bool timedOut = false; // the command was killed after timeoutMs
    QString errorText;     // why it failed to start or was cut short

    bool ran() const { return !failedToStart && !timedOut; }
    bool succeeded() const { return ran() && exitStatus == QProcess::NormalExit && exitCode == 0; }
    QString standardOutputText() const { return QString::fromUtf8(standardOutput); }
    QString standardErrorText() const { return QString::fromUtf8(standardError); }
};

// Runs a short command to its end: no shell, the arguments passed as a list
// exactly as given, output collected. Interface so tests can record the exact
// commands (tests/support RecordingCommandRunner).
class CommandRunner {
public:
    static constexpr int defaultTimeoutMs = 15000;

    virtual ~CommandRunner() = default;
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                           int timeoutMs = defaultTimeoutMs) = 0;
};

// The real runner over QProcess. The program must be an absolute path (so no
// search of the current folder or PATH can substitute another program);
// otherwise the result is failedToStart. A command still running after
// timeoutMs is killed and reported as timedOut. Children are tied to the
// client like ChildProcess's.
class ProcessCommandRunner : public CommandRunner {
public:
    QCoro::Task<CommandResult> run(QString program, QStringList arguments, int timeoutMs = defaultTimeoutMs) override;
};
