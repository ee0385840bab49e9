/*
 * Awaits the outcome of QProcess::start through a temporary watcher that folds three events into
 * one settled signal: started, FailedToStart, and a return to NotRunning. The result is then read
 * from the process state alone.
 */
#include "platform/process/process_start.h"

#include "platform/async/signal_wait.h"

#include <QPointer>
#include <QProcess>

#include <chrono>

namespace {

// Turns "started" and "failed to start" into one signal to await.
class _StartWatcher : public QObject {
    Q_OBJECT
public:
    explicit _StartWatcher(QProcess *process)
    {
        connect(process, &QProcess::started, this, &_StartWatcher::settled);
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                Q_EMIT settled();
        });
        connect(process, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
            if (state == QProcess::NotRunning)
                Q_EMIT settled();
        });
    }
Q_SIGNALS:
    void settled();
};

} // namespace

QCoro::Task<bool> awaitProcessStart(QProcess *process, int timeoutMs)
{
    // Any state other than Starting means the outcome is already known, so waiting would only run
    // into the time-out.
    if (process->state() != QProcess::Starting)
        co_return process->state() == QProcess::Running;
    QPointer<QProcess> guard(process);
    _StartWatcher watcher(process);
    // The watcher can signal more than once (started, then a state change).
    co_await waitForSignal(&watcher, &_StartWatcher::settled, std::chrono::milliseconds(timeoutMs));
    // The QPointer makes a process deleted during the wait count as not started.
    co_return guard && guard->state() == QProcess::Running;
}

#include "process_start.moc"
