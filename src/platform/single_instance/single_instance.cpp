#include "platform/single_instance/single_instance.h"

#include "platform/async/signal_wait.h"
#include "platform/logging/log_categories.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

namespace {
// One request, one answer, each a line.
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
// A request is a few bytes; anything longer is not a client of ours.
constexpr qint64 kMaxRequestBytes = 64;
} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)),
      m_serverName(serverNameFor(m_folder))
{
}

SingleInstance::~SingleInstance()
{
    // The server goes first, so that no later start reaches a client that
    // has already let go of the lock.
    delete m_server;
    m_server = nullptr;
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::lockPath() const { return m_folder + QStringLiteral("/orvex.lock"); }

SingleInstance::Role SingleInstance::acquire()
{
    if (m_acquired)
        return m_role;
    m_acquired = true;
    if (m_folder.isEmpty()) {
        qCWarning(lcUi).noquote() << "[ui] no folder for the single-instance lock";
        return m_role;
    }
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A client runs for days: only a holder whose process is gone makes the
    // lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_role = Role::primary;
        listen();
    } else if (m_lock->error() == QLockFile::LockFailedError) {
        m_role = Role::secondary;
        qCDebug(lcUi).noquote() << "[ui] another client of this user is running";
    } else {
        m_role = Role::unlocked;
        qCWarning(lcUi).noquote() << "[ui] no single-instance lock could be made in" << m_folder;
    }
    return m_role;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Only this user may ask for the window.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a holder that crashed refuses the listen; the
    // lock says nobody serves it any more.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcUi).noquote() << "[ui] later starts cannot reach this client:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const QPointer<SingleInstance> self(this);
    const auto read = [self, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxRequestBytes)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxRequestBytes);
        if (line == kShowRequest && self) {
            Q_EMIT self->activationRequested();
            socket->write(kShownAnswer);
            socket->flush();
        }
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, socket, read);
    if (socket->bytesAvailable() > 0)
        read();
}

QCoro::Task<bool> SingleInstance::activateRunning(std::chrono::milliseconds timeout)
{
    // Nothing of this object is used after the first suspension.
    const QString name = m_serverName;
    const QDeadlineTimer deadline(timeout);
    // The holder listens right after it took the lock; a start in between
    // finds no socket yet and tries again.
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(name);
        if (socket.state() == QLocalSocket::ConnectingState)
            co_await waitForSignal(&socket, &QLocalSocket::connected,
                                   std::chrono::milliseconds(deadline.remainingTime()));
        if (socket.state() == QLocalSocket::ConnectedState)
            break;
        socket.abort();
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    socket.write(kShowRequest);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            co_return false;
        co_await waitForSignal(&socket, &QLocalSocket::readyRead, std::chrono::milliseconds(deadline.remainingTime()));
    }
    co_return socket.readLine(kMaxRequestBytes) == kShownAnswer;
}
