#include "pages/rules/rules_reconnect.h"

#include "platform/async/signal_wait.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "providers/connect_request_reader.h"
#include "services/tunnel_service_base.h"
#include "state/container.h"

#include <QElapsedTimer>

QCoro::Task<bool> RulesReconnect::request(std::shared_ptr<RulesReconnect> self, Target target)
{
    self->m_target = target; // the latest request names the server
    ++self->m_requests;
    if (self->m_running) {
        // The running reconnect goes round once more and answers us too.
        const OneShot<bool> done;
        self->m_waiters << done;
        co_return co_await done;
    }
    self->m_running = true;
    bool connected = false;
    try {
        for (;;) {
            const quint64 served = self->m_requests;
            const Outcome outcome = co_await self->once(self->m_target, served, &connected);
            if (outcome != Outcome::superseded && served == self->m_requests)
                break;
        }
    } catch (...) {
        qCDebug(lcTunnel).noquote() << QStringLiteral("[tunnel] reconnect failed: ") +
                                           exceptionText(std::current_exception());
        connected = false;
    }
    self->m_running = false;
    for (const OneShot<bool> &w : std::exchange(self->m_waiters, {}))
        w.deliver(connected);
    co_return connected;
}

std::optional<std::pair<std::shared_ptr<TunnelServiceBase>, Server>> RulesReconnect::runningTunnel(Target target) const
{
    Container &c = *m_container;
    std::shared_ptr<TunnelServiceBase> service = c.read(tunnelServiceProvider);
    if (!service || service->status() != TunnelStatus::connected)
        return std::nullopt;
    std::optional<Server> server =
        target == Target::connectedServer ? c.read(connectedServerProvider) : c.read(selectedServerProvider);
    if (!server)
        return std::nullopt;
    return std::make_pair(std::move(service), std::move(*server));
}

QCoro::Task<RulesReconnect::Outcome> RulesReconnect::once(Target target, quint64 served, bool *connected)
{
    Container &c = *m_container;
    *connected = false;
    if (!runningTunnel(target))
        co_return Outcome::skipped;
    try {
        co_await c.future(localRuleSetPathsProvider);
    } catch (...) {
        // readConnectRequest takes the entry's current value, none without one.
    }
    if (served != m_requests)
        co_return Outcome::superseded;
    // A disconnect, a switch to another node or a sign-out may have come
    // while the paths were read: only what runs now is reconnected.
    const auto running = runningTunnel(target);
    if (!running)
        co_return Outcome::skipped;
    const std::shared_ptr<TunnelServiceBase> service = running->first;
    co_await service->connect(running->second, readConnectRequest(c));
    // The engine's connect ends once the core is launched; the reconnect
    // counts when the core is up (its start time-out ends it otherwise).
    QElapsedTimer clock;
    clock.start();
    while (service->status() == TunnelStatus::connecting && clock.elapsed() < kSettleMs)
        co_await waitForSignal(service.get(), &TunnelServiceBase::changed,
                               std::chrono::milliseconds(kSettleMs - clock.elapsed()));
    *connected = service->status() == TunnelStatus::connected;
    co_return Outcome::done;
}
