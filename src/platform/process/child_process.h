#pragma once

#include "platform/process/line_splitter.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <stdexcept>

// The program could not be started (missing, not executable, ...).
class ChildProcessError : public std::runtime_error {
public:
    explicit ChildProcessError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A long-running child program (the proxy core) whose output is read line by
// line from both standard output and standard error.
//
// - Lines are decoded as UTF-8 and delivered whole; a line without its line
//   break is kept until more data arrives or the output ends, then delivered.
//   A trailing "\r" is dropped. lineReceived carries the line with terminal
//   colour codes removed and the line as received.
// - finished() is emitted once, after the process has ended and every line of
//   both channels has been delivered.
// - The child cannot outlive this process: on Linux it gets SIGKILL when the
//   parent dies, on Windows it is placed in a job object that is killed when
//   the client's last handle to it closes.
// - Destroying a ChildProcess with a running child kills the child.
//
// Connect to the signals before start(): lines may arrive before start()'s
// caller resumes. One-shot: start() may be called once per object. The
// object may be destroyed at any time, also from its own finished() handler
// while a stop() is pending: that stop() then completes (true; the destructor
// kills a child that still runs) without touching the destroyed object.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    enum class Channel { StandardOutput, StandardError };
    Q_ENUM(Channel)

    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    // Starts the program (no shell; arguments are passed as they are; the
    // environment is inherited, standard input is empty). An empty
    // workingDirectory inherits ours. Completes once the program is running;
    // throws ChildProcessError (with QProcess's error text) when it cannot be
    // started; then no signal is emitted.
    QCoro::Task<void> start(QString program, QStringList arguments, QString workingDirectory = {});

    // Ends the child. On Linux: SIGTERM, then SIGKILL when it has not ended
    // within two thirds of maxWaitMs. On Windows the process is killed at once
    // (console programs do not react to a close request). Completes when the
    // process has ended (true) or maxWaitMs has passed (false). Never blocks
    // the event loop. Returns true at once when nothing runs.
    QCoro::Task<bool> stop(int maxWaitMs = 3000);

    // Kills the child without waiting (no-op when nothing runs).
    void kill();

    bool isRunning() const;
    bool hasFinished() const { return m_finished; }
    qint64 processId() const;
    // Valid after finished(): the exit code, or for a process ended by a
    // signal, the signal number with exitStatus() == QProcess::CrashExit.
    int exitCode() const { return m_exitCode; }
    QProcess::ExitStatus exitStatus() const { return m_exitStatus; }

Q_SIGNALS:
    void lineReceived(ChildProcess::Channel channel, const QString &line, const QString &rawLine);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void readChannel(Channel channel);
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void emitLines(Channel channel, const QList<QByteArray> &lines);

    QProcess *m_process = nullptr;
    LineSplitter m_stdout;
    LineSplitter m_stderr;
    bool m_started = false;
    bool m_finished = false;
    int m_exitCode = -1;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
};
