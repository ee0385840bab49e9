#pragma once

#include "platform/async/one_shot.h"

#include "models/server.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>
#include <utility>

class Container;
class TunnelServiceBase;

// Applies an edit of the rules tab to a running tunnel at once: reconnects
// to the server the tunnel runs (or, for the rule-set card, the selected
// server) with every current setting, while the tunnel is connected.
//
// Requests are serialised and coalesced: one reconnect runs at a time, and
// a request made while one runs makes it go round once more with fresh
// settings, so the core that runs at the end always has the last edit, also
// when that edit came while the tunnel was reconnecting for an earlier one.
class RulesReconnect {
public:
    enum class Target { connectedServer, selectedServer };
    // Longest wait for a restarted core to come up (its own start time-out
    // is shorter).
    static constexpr qint64 kSettleMs = 20000;

    explicit RulesReconnect(Container *container) : m_container(container) {}

    // True when a reconnect that covered this request ran and the tunnel is
    // connected after it. Never throws. `self` keeps the state alive while
    // the request runs.
    static QCoro::Task<bool> request(std::shared_ptr<RulesReconnect> self, Target target);

    bool running() const { return m_running; }

private:
    enum class Outcome { skipped, superseded, done };
    QCoro::Task<Outcome> once(Target target, quint64 served, bool *connected);
    // The engine and the server to reconnect to, read now; none unless the
    // tunnel is connected and that server is known.
    std::optional<std::pair<std::shared_ptr<TunnelServiceBase>, Server>> runningTunnel(Target target) const;

    Container *m_container;
    quint64 m_requests = 0;
    bool m_running = false;
    Target m_target = Target::connectedServer;
    QList<OneShot<bool>> m_waiters;
};
