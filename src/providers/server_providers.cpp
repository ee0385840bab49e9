/*
 * Provides the inputs a connection is built from, along with the running tunnel's state. The
 * server list comes from the panel, with a stored cache as a fallback when the fetch fails. The
 * subscription rule entries watch that list so they follow each new fetch. The tunnel entries all
 * derive from one engine, whose changed signal drives their recomputation. The latencies and the
 * selected server are in-memory state that a sign-in change resets.
 */
#include "providers/server_providers.h"

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "platform/net/lan_address.h"
#include "providers/account_scope.h"
#include "providers/base_providers.h"
#include "services/rule_set_service.h"

#include <exception>

FutureProvider<QList<Server>> serversProvider("serversProvider", [](Ref ref) -> QCoro::Task<QList<Server>> {
    // Signed out: no servers (the previous account's list must not stay).
    if (!watchSignedIn(ref))
        co_return {};
    const std::shared_ptr<AuthStore> store = ref.read(authStoreProvider);
    const std::shared_ptr<PanelAdapter> adapter = ref.read(panelAdapterProvider);
    // The error is kept here and rethrown after the catch, because a coroutine may not co_await
    // inside a catch handler, and the cache read below must be awaited.
    std::exception_ptr failure;
    try {
        ServerListResult result = co_await adapter->getServers();
        // The list is handed out first; the cache follows on a later turn
        // (tens of thousands of nodes take a while to write). A failed write
        // costs only the cache.
        detachTask(
            [](std::shared_ptr<AuthStore> keep, QList<Server> servers) -> QCoro::Task<bool> {
                co_return co_await keep->saveServersCache(std::move(servers));
            }(store, result.servers),
            lcAuth(), QStringLiteral("[auth] saving the server list"));
        // The cache task's copy of the list was made when its arguments were evaluated, before
        // this move empties result.servers. As parameters of the coroutine lambda, the store and
        // the list live in the task's own frame.
        co_return std::move(result.servers);
    } catch (...) {
        failure = std::current_exception();
    }
    // Each cached JSON map is rebuilt with Server::fromJson, keeping the cached order.
    const std::optional<QList<Json>> cached = co_await store->getServersCache();
    if (cached && !cached->isEmpty()) {
        QList<Server> servers;
        servers.reserve(cached->size());
        for (const Json &map : *cached)
            servers.append(Server::fromJson(map));
        co_return servers;
    }
    std::rethrow_exception(failure);
});

// The address other devices reach the shared proxy at (see LanAddress).
FutureProvider<std::optional<QString>> localIpProvider("localIpProvider",
                                                       [](Ref) -> QCoro::Task<std::optional<QString>> {
                                                           co_return LanAddress::pick(LanAddress::current());
                                                       });

Provider<QStringList> serviceDomainsDnsProvider("serviceDomainsDnsProvider", [](Ref ref) {
    const std::shared_ptr<RemoteConfig> config = ref.read(remoteConfigProvider);
    QStringList domains;
    // Merges the three lists in that order and keeps each domain once: API a, b, subscription b, c
    // and middleware a give a, b, c.
    for (const QStringList *list : {&config->apiDomains, &config->subscribeDomains, &config->middlewareDomains}) {
        for (const QString &d : *list) {
            if (!domains.contains(d))
                domains.append(d);
        }
    }
    return domains;
});

namespace {

// The adapter keeps the rules of the last subscription.
QStringList subscriptionRules(Ref ref, bool proxy)
{
    // The watched value is unused; the watch only makes these entries recompute after every server
    // fetch, when the adapter's rules may have changed.
    ref.watch(serversProvider);
    const std::shared_ptr<PanelAdapter> adapter = ref.read(panelAdapterProvider);
    return proxy ? adapter->subscriptionProxyRules() : adapter->subscriptionDirectRules();
}

} // namespace

Provider<QStringList> subscriptionProxyRulesProvider("subscriptionProxyRulesProvider",
                                                     [](Ref ref) { return subscriptionRules(ref, true); });
Provider<QStringList> subscriptionDirectRulesProvider("subscriptionDirectRulesProvider",
                                                      [](Ref ref) { return subscriptionRules(ref, false); });

ChangeNotifierProvider<TunnelServiceBase> tunnelServiceProvider(
    "tunnelServiceProvider",
    [](Ref ref) {
        std::shared_ptr<TunnelServiceBase> service = makeDefaultTunnelService();
        // The lambda holds a shared_ptr to the engine, which keeps it alive until the dispose
        // callback runs.
        ref.onDispose([service] { service->dispose(); });
        return service;
    },
    &TunnelServiceBase::changed);

Provider<TunnelStatus> tunnelStatusProvider("tunnelStatusProvider",
                                            [](Ref ref) { return ref.watch(tunnelServiceProvider)->status(); });

Provider<std::optional<Server>> connectedServerProvider("connectedServerProvider", [](Ref ref) {
    return ref.watch(tunnelServiceProvider)->currentServer();
});

Provider<QStringList> tunnelLogsProvider("tunnelLogsProvider",
                                         [](Ref ref) { return ref.watch(tunnelServiceProvider)->recentLogs(); });

// Both start again empty when the login changes.
StateProvider<QHash<qint64, std::optional<int>>> serverLatenciesProvider("serverLatenciesProvider", [](Ref ref) {
    // The returned value is discarded; the call only makes the sign-in a dependency of this entry.
    watchSignedIn(ref);
    return QHash<qint64, std::optional<int>>{};
});
StateProvider<std::optional<Server>> selectedServerProvider("selectedServerProvider", [](Ref ref) {
    watchSignedIn(ref);
    return std::optional<Server>{};
});

FutureProvider<RuleSetPaths> localRuleSetPathsProvider("localRuleSetPathsProvider",
                                                       [](Ref) -> QCoro::Task<RuleSetPaths> {
                                                           co_return co_await RuleSetService::localPaths();
                                                       });
