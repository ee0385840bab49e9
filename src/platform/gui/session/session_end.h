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
    // The longest the end of a Windows session is held for the quit: the
    // quit's own bound (disconnect, then the clear of the system proxy) and
    // a margin.
    static constexpr int kHoldLimitMs = 10000;
    // On Windows, the class of the watcher's hidden top-level window, which
    // the session messages reach whatever the client's own windows are.
    static constexpr const wchar_t *windowClassName = L"OrvexSessionEnd";

    // The platform's watcher, owned by `parent`. On Windows the final
    // "the session ends now" message is answered only once release() was
    // called or `holdLimitMs` have passed: the process may be ended as soon
    // as it is answered.
    static SessionEndWatcher *install(QObject *parent, int holdLimitMs = kHoldLimitMs);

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
