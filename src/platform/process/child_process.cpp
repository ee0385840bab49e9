#include "platform/process/child_process.h"

#include "platform/logging/log_categories.h"
#include "platform/process/process_guard.h"
#include "platform/process/process_start.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace {
// Starting normally takes milliseconds; this only bounds a stuck start.
constexpr int startTimeoutMs = 30000;

// Waits for finished(), a time-out, or the process object's destruction,
// whichever comes first. The resume is posted without a context object, so
// it still happens when a finished() handler deletes the process (a call
// queued on the process itself would be dropped with it, leaving the
// waiting stop() suspended for ever); posting it also keeps the waiting
// coroutine out of the emitting call stack.
class _FinishedWait {
public:
    _FinishedWait(ChildProcess *process, int timeoutMs) : m_process(process), m_timeoutMs(timeoutMs) {}

    bool await_ready() const { return !m_process || m_process->hasFinished(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state = std::make_shared<_State>();
        m_state->handle = handle;
        const std::weak_ptr<_State> weak = m_state;
        const auto wake = [weak] {
            const std::shared_ptr<_State> state = weak.lock();
            if (!state || state->woken)
                return;
            state->woken = true;
            state->disconnect();
            QTimer::singleShot(0, [handle = state->handle] { handle.resume(); });
        };
        m_state->finished = QObject::connect(m_process, &ChildProcess::finished, wake);
        m_state->destroyed = QObject::connect(m_process, &QObject::destroyed, wake);
        m_state->timer.setSingleShot(true);
        m_state->timeout = QObject::connect(&m_state->timer, &QTimer::timeout, wake);
        m_state->timer.start(std::max(0, m_timeoutMs));
    }

    void await_resume() const {}

private:
    struct _State {
        std::coroutine_handle<> handle;
        bool woken = false;
        QTimer timer;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
        QMetaObject::Connection timeout;

        void disconnect()
        {
            timer.stop();
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            QObject::disconnect(timeout);
        }
        ~_State() { disconnect(); }
    };

    QPointer<ChildProcess> m_process;
    int m_timeoutMs;
    std::shared_ptr<_State> m_state;
};
} // namespace

ChildProcess::ChildProcess(QObject *parent) : QObject(parent) {}

ChildProcess::~ChildProcess()
{
    if (m_process) {
        // No signals from a half-destroyed object.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            // QProcess's destructor would block until the child is gone; let
            // the killed child be reaped from the event loop instead.
            m_process->setParent(nullptr);
            connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
            m_process->kill();
        }
    }
}

QCoro::Task<void> ChildProcess::start(QString program, QStringList arguments, QString workingDirectory)
{
    if (m_started)
        throw ChildProcessError(QStringLiteral("process already started"));
    m_started = true;

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        m_process->setWorkingDirectory(workingDirectory);
    ProcessGuard::prepare(*m_process);

    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { readChannel(Channel::StandardOutput); });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] { readChannel(Channel::StandardError); });
    connect(m_process, &QProcess::finished, this, &ChildProcess::onProcessFinished);

    QPointer<ChildProcess> self(this);
    QPointer<QProcess> process(m_process);
    process->start(QIODevice::ReadOnly);
    const bool running = co_await awaitProcessStart(process, startTimeoutMs);
    if (!self || !process)
        throw ChildProcessError(QStringLiteral("process object destroyed while starting"));
    if (!running) {
        const QString error = process->errorString();
        if (process->state() != QProcess::NotRunning)
            process->kill();
        throw ChildProcessError(error);
    }
    ProcessGuard::adopt(*process);
}

QCoro::Task<bool> ChildProcess::stop(int maxWaitMs)
{
    if (!m_process || m_finished || m_process->state() == QProcess::NotRunning)
        co_return true;
    QPointer<ChildProcess> self(this);
#ifdef Q_OS_WIN
    // Console programs have no window to receive WM_CLOSE, so terminate()
    // would do nothing; end it at once.
    m_process->kill();
    co_await _FinishedWait(this, maxWaitMs);
#else
    const int termWaitMs = maxWaitMs * 2 / 3;
    m_process->terminate();
    co_await _FinishedWait(this, termWaitMs);
    if (!self)
        co_return true;
    if (!m_finished) {
        qCDebug(lcProcess).noquote() << "[process] no exit after SIGTERM, killing" << m_process->program();
        m_process->kill();
        co_await _FinishedWait(this, maxWaitMs - termWaitMs);
    }
#endif
    co_return !self || m_finished;
}

void ChildProcess::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

bool ChildProcess::isRunning() const { return m_process && !m_finished && m_process->state() != QProcess::NotRunning; }

qint64 ChildProcess::processId() const { return m_process ? m_process->processId() : 0; }

void ChildProcess::readChannel(Channel channel)
{
    if (!m_process)
        return;
    const QByteArray data =
        channel == Channel::StandardOutput ? m_process->readAllStandardOutput() : m_process->readAllStandardError();
    if (data.isEmpty())
        return;
    LineSplitter &splitter = channel == Channel::StandardOutput ? m_stdout : m_stderr;
    emitLines(channel, splitter.feed(data));
}

void ChildProcess::emitLines(Channel channel, const QList<QByteArray> &lines)
{
    // A receiver may delete us (deleteLater is the safe way, but be careful).
    QPointer<ChildProcess> self(this);
    for (const QByteArray &bytes : lines) {
        const QString raw = QString::fromUtf8(bytes);
        Q_EMIT lineReceived(channel, LineSplitter::stripAnsi(raw), raw);
        if (!self)
            return;
    }
}

void ChildProcess::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_finished)
        return;
    QPointer<ChildProcess> self(this);
    // Whatever is still buffered belongs before the end of output.
    readChannel(Channel::StandardOutput);
    if (!self)
        return;
    readChannel(Channel::StandardError);
    if (!self)
        return;
    emitLines(Channel::StandardOutput, m_stdout.flush());
    if (!self)
        return;
    emitLines(Channel::StandardError, m_stderr.flush());
    if (!self)
        return;
    m_finished = true;
    m_exitCode = exitCode;
    m_exitStatus = exitStatus;
    Q_EMIT finished(exitCode, exitStatus);
}
