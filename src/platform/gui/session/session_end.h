#pragma once

#include <QObject>
#include <QString>

// Tells when the operating system asks the client to end: on Linux the
// termination, interrupt and hang-up signals (a log-out, a shut-down, kill,
// Ctrl+C), on Windows the end of the session (log-off, shut-down, restart).
// The client answers with its quit sequence (disconnect, awaited clear of the
// system proxy) instead of dying with the proxy still pointing at its core.
//
// One per process; install() starts watching. endRequested() is emitted on
// the event loop, never inside a signal handler; later requests while the
// quit runs are reported again and may be ignored.
class SessionEndWatcher : public QObject {
    Q_OBJECT
public:
    // The platform's watcher, owned by `parent`.
    static SessionEndWatcher *install(QObject *parent);

    // Called once the quit sequence is done, right before the process ends:
    // on Windows the shut-down that was held back for it may go on; nothing
    // elsewhere.
    virtual void release() {}

Q_SIGNALS:
    // `reason` names the request for the debug line ("SIGTERM", "session end").
    void endRequested(const QString &reason);

protected:
    using QObject::QObject;
};
