#include "pages/home/connect_action.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "providers/connect_request_reader.h"
#include "services/tunnel_service_base.h"
#include "state/container.h"
#include "widgets/snackbar.h"

#include <QScopeGuard>

QCoro::Task<void> ConnectAction::onConnect(QPointer<QWidget> card, Container *container,
                                           std::shared_ptr<TunnelServiceBase> service, std::optional<Server> selected,
                                           bool connected, std::function<void()> handedOver)
{
    // Runs `handedOver` when the action ends, unless handOver did already.
    auto pending = qScopeGuard([&handedOver] {
        if (handedOver)
            handedOver();
    });
    // The engine's calls run up to their first wait when made, so once one
    // returns its task the engine has the request.
    const auto handOver = [&pending, &handedOver](QCoro::Task<void> call) {
        pending.dismiss();
        if (handedOver)
            handedOver();
        return call;
    };
    if (connected) {
        co_await handOver(service->disconnect());
        co_return;
    }
    Container &c = *container;
    // The rule-set paths and the server list are loaded first; the settings
    // are then read as they are at that moment.
    try {
        co_await c.future(localRuleSetPathsProvider);
    } catch (...) {
        // readConnectRequest takes the entry's current value, none without one.
    }
    QList<Server> servers;
    try {
        servers = co_await c.future(serversProvider);
    } catch (...) {
        servers = c.read(serversProvider).valueOr({});
    }
    const ConnectRequest request = readConnectRequest(c);

    if (selected) {
        co_await handOver(service->connect(*selected, request));
        co_return;
    }
    if (servers.isEmpty()) {
        if (card)
            Snackbar::show(card, QStringLiteral("节点列表为空，请下拉刷新后重试"));
        co_return;
    }
    co_await handOver(service->connectAutoSelect(servers, request));
}

void ConnectAction::chooseNode(Container *container, Server server)
{
    Container &c = *container;
    c.set(selectedServerProvider, std::optional<Server>(server));
    const std::shared_ptr<TunnelServiceBase> service = c.read(tunnelServiceProvider);
    const TunnelStatus status = service->status();
    if (status != TunnelStatus::connected && status != TunnelStatus::connecting)
        return;
    // Nothing is awaited here: the rule-set paths' current value, none while it has none.
    const ConnectRequest request = readConnectRequest(c);
    // The engine stops the running core itself; the task keeps the service
    // alive until it ends.
    detachTask(
        [](std::shared_ptr<TunnelServiceBase> svc, Server srv, ConnectRequest req) -> QCoro::Task<void> {
            co_await svc->connect(std::move(srv), std::move(req));
        }(service, std::move(server), request),
        lcTunnel(), QStringLiteral("[tunnel] reconnect"));
}
