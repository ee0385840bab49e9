#include "platform/single_instance/single_instance.h"

#include "platform/async/signal_wait.h"
#include "platform/logging/log_categories.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSet>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

namespace {
// One request, one answer, each a line.
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
// A request is a few bytes; anything longer is not a client of ours.
constexpr qint64 kMaxRequestBytes = 64;

// The lock files this process holds through a SingleInstance.
QSet<QString> &heldHere()
{
    static QSet<QString> paths;
    return paths;
}

// A lock that names this process as its holder while no SingleInstance of
// this process holds it: an earlier process with the same id left it.
bool namesThisProcess(const QLockFile &lock, const QString &path)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app))
        return false;
    const bool thisHost = host.isEmpty() || host == QSysInfo::machineHostName();
    return thisHost && pid == QCoreApplication::applicationPid() && !heldHere().contains(path);
}
} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)),
      m_serverName(serverNameFor(m_folder))
{
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release()
{
    // The server goes first, so that no later start reaches a client that
    // has already let go of the lock.
    delete m_server;
    m_server = nullptr;
    if (m_lock && m_lock->isLocked()) {
        m_lock->unlock();
        heldHere().remove(lockPath());
    }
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
    bool locked = m_lock->tryLock(0);
    if (!locked && m_lock->error() == QLockFile::LockFailedError && namesThisProcess(*m_lock, lockPath())) {
        qCDebug(lcUi).noquote() << "[ui] the lock names this process but none of it holds it: taken over";
        locked = m_lock->removeStaleLockFile() && m_lock->tryLock(0);
    }
    if (locked) {
        heldHere().insert(lockPath());
        qCDebug(lcUi).noquote() << "[ui] single-instance lock:" << QDir::toNativeSeparators(lockPath());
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
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            if (m_served >= kMaxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            serve(socket);
        }
    });
}

void SingleInstance::serve(QLocalSocket *socket)
{
    ++m_served;
    const QPointer<SingleInstance> owner(this);
    connect(socket, &QObject::destroyed, this, [owner] {
        if (owner)
            --owner->m_served;
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A later start sends its request at once: one that has not within the
    // time-out is dropped, so idle connections cannot pile up to the
    // descriptor limit (and the cap keeps out more than a few at once).
    QTimer::singleShot(m_requestTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    const QPointer<SingleInstance> self(this);
    const auto read = [self, socket] {
        const Request request = readRequest(socket->peek(kMaxRequestBytes + 1));
        if (request == Request::incomplete)
            return;
        if (request == Request::tooLong) {
            socket->abort();
            return;
        }
        socket->readAll();
        if (request == Request::show && self) {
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

SingleInstance::Request SingleInstance::readRequest(const QByteArray &received)
{
    const qsizetype end = received.indexOf('\n');
    if (end < 0)
        return received.size() > kMaxRequestBytes ? Request::tooLong : Request::incomplete;
    if (end >= kMaxRequestBytes)
        return Request::tooLong;
    return received.left(end + 1) == kShowRequest ? Request::show : Request::other;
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
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
            co_await waitForSignal(&socket, &QLocalSocket::readyRead,
                                   std::chrono::milliseconds(std::min<qint64>(100, deadline.remainingTime())));
        if (socket.canReadLine())
            co_return socket.readLine(kMaxRequestBytes) == kShownAnswer;
        // Dropped unanswered (the holder serves its most at once): again.
        socket.abort();
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}
