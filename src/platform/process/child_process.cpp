#include "platform/process/child_process.h"

#include "platform/process/process_guard.h"
#include "platform/process/process_start.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QPointer>

#include <chrono>

namespace {
// Starting normally takes milliseconds; this only bounds a stuck start.
constexpr int startTimeoutMs = 30000;
}

ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
{
}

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
    co_await qCoro(this, &ChildProcess::finished, std::chrono::milliseconds(maxWaitMs));
#else
    const int termWaitMs = maxWaitMs * 2 / 3;
    m_process->terminate();
    co_await qCoro(this, &ChildProcess::finished, std::chrono::milliseconds(termWaitMs));
    if (!self)
        co_return true;
    if (!m_finished) {
        qDebug().noquote() << "[process] no exit after SIGTERM, killing" << m_process->program();
        m_process->kill();
        co_await qCoro(this, &ChildProcess::finished, std::chrono::milliseconds(maxWaitMs - termWaitMs));
    }
#endif
    co_return !self || m_finished;
}

void ChildProcess::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

bool ChildProcess::isRunning() const
{
    return m_process && !m_finished && m_process->state() != QProcess::NotRunning;
}

qint64 ChildProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void ChildProcess::readChannel(Channel channel)
{
    if (!m_process)
        return;
    const QByteArray data = channel == Channel::StandardOutput ? m_process->readAllStandardOutput()
                                                               : m_process->readAllStandardError();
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
