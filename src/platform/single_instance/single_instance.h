#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running client per user. The first start holds a lock file in a
// per-user folder and listens on a local socket named after that folder; a
// later start finds the lock held, asks the holder over the socket to show
// its window and ends without touching anything else (the system proxy, a
// core). A lock whose holder is gone (a crash, a kill) is taken over: only a
// holder that still runs counts, however long it has run.
//
//   SingleInstance instance;
//   if (instance.acquire() == SingleInstance::Role::secondary) {
//       co_await instance.activateRunning(3s);
//       return; // the running client is in front
//   }
//   connect(&instance, &SingleInstance::activationRequested, ...show the window...);
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // holds the lock; later starts reach it
        secondary, // another running client holds the lock
        unlocked,  // no lock could be made there (the folder cannot be written)
    };

    // `folder`: where the lock lives; empty: the user's own folder for it
    // (defaultFolder()).
    explicit SingleInstance(QString folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override; // a primary gives the lock back

    // Takes the lock if it can, once; a primary starts listening.
    Role acquire();
    Role role() const { return m_role; }

    // Asks the client that holds the lock to show and focus its window;
    // true once it confirmed, false when none answered within `timeout`.
    QCoro::Task<bool> activateRunning(std::chrono::milliseconds timeout);

    QString lockPath() const;
    QString serverName() const { return m_serverName; }

    // The per-user folder of the lock (on Linux the session's runtime folder,
    // on Windows the user's local application data).
    static QString defaultFolder();
    // The local socket's name for a lock folder: unique to the folder, and
    // so to the user.
    static QString serverNameFor(const QString &folder);

Q_SIGNALS:
    // A later start asked for the window (emitted on the event loop).
    void activationRequested();

private:
    void listen();
    void serve(QLocalSocket *socket);

    QString m_folder;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    Role m_role = Role::unlocked;
    bool m_acquired = false;
};
