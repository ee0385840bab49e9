#pragma once

#include "models/server.h"
#include "services/connect_request.h"
#include "services/tunnel_status.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

// The observable face of the tunnel engine, as the state container hands it
// out. changed() is its notification: it fires on every change of status,
// server or error, and when the rates change (at most once for each piece of
// the core's traffic stream, which brings a line a second; the same rates
// again are no change). The uptime is not notified: screens derive it from
// connectedAt() on their own clock. TunnelService is the
// one implementation; screen tests may put a fake in its place.
class TunnelServiceBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TunnelServiceBase() override = default;

    virtual TunnelStatus status() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual std::optional<Server> currentServer() const = 0;
    virtual std::optional<QString> publicIp() const = 0;
    // Progress text during automatic selection.
    virtual std::optional<QString> statusMessage() const = 0;
    // When the start line was seen; the screens derive the uptime.
    virtual std::optional<QDateTime> connectedAt() const = 0;
    virtual qint64 uploadRate() const = 0;   // bytes per second
    virtual qint64 downloadRate() const = 0; // bytes per second
    // PAC switch on, TUN off and rules mode at the last connect.
    virtual bool usePac() const = 0;
    // A copy of the last 50 output lines of the core, oldest first.
    virtual QStringList recentLogs() const = 0;

    // Both complete once the core has been started or the attempt has failed
    // (the outcome is in status()); they never throw. Attempts are taken one
    // at a time: a newer connect (or disconnect) replaces an older one that
    // is still waiting, and at most one core runs at any time.
    virtual QCoro::Task<void> connect(Server server, ConnectRequest request) = 0;
    virtual QCoro::Task<void> connectAutoSelect(QList<Server> servers, ConnectRequest request) = 0;
    // Completes when the core has ended or 3 seconds have passed. The system
    // proxy settings are cleared in the background: see disconnectAndClear.
    virtual QCoro::Task<void> disconnect() = 0;

    // The longest disconnectAndClear waits unless told otherwise.
    static constexpr int kClearLimitMs = 5000;
    // For the last step before the process ends or the account changes
    // (quitting, signing out, starting an update's installer): disconnects
    // as disconnect() does, then waits until the system proxy settings are
    // really put back, that is until the clear commands have run, not merely
    // been queued (a command still pending when the client exits dies with
    // it and leaves the system pointing at a core that is gone). Also while
    // disconnected, since a clear after an earlier failure may still run.
    // Bounded by `limitMs` in all, so a hanging command never keeps the
    // caller; never throws. True when everything finished in time. The
    // core's configuration file (node credentials) is removed once the core
    // has ended; the next connect writes it again.
    //
    //     co_await tunnel->disconnectAndClear();  // then quit / sign out / install
    virtual QCoro::Task<bool> disconnectAndClear(int limitMs = kClearLimitMs) = 0;
    virtual void dispose() = 0;

Q_SIGNALS:
    void changed();
};
