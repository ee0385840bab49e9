#pragma once

#include "models/server.h"
#include "services/singbox_config.h"
#include "services/tunnel_service_base.h"
#include "services/tunnel_status.h"
#include "state/change_notifier_provider.h"
#include "state/future_provider.h"
#include "state/provider.h"
#include "state/state_provider.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The servers of the subscription and the running tunnel.

// The subscription's servers (an empty subscription gives an empty list);
// when the fetch fails, the cached list when it is not empty, else the
// fetch's failure. The cache is written after the list is handed out.
extern FutureProvider<QList<Server>> serversProvider;
// The IPv4 address other devices of the local network reach this machine at
// (LanAddress); none without one.
extern FutureProvider<std::optional<QString>> localIpProvider;
// The service's own domains for the domestic DNS server: API, subscription
// and middleware domains, each at its first occurrence.
extern Provider<QStringList> serviceDomainsDnsProvider;
// The adapter's rule lists of the last subscription, recomputed with the servers.
extern Provider<QStringList> subscriptionProxyRulesProvider;
extern Provider<QStringList> subscriptionDirectRulesProvider;

// The one tunnel engine of the run. Its dispose() runs only when the container
// is torn down.
extern ChangeNotifierProvider<TunnelServiceBase> tunnelServiceProvider;
extern Provider<TunnelStatus> tunnelStatusProvider;
extern Provider<std::optional<Server>> connectedServerProvider;
extern Provider<QStringList> tunnelLogsProvider;

// Measured latencies by server id (none: the test failed).
extern StateProvider<QHash<qint64, std::optional<int>>> serverLatenciesProvider;
extern StateProvider<std::optional<Server>> selectedServerProvider;
extern FutureProvider<RuleSetPaths> localRuleSetPathsProvider;

// How tunnelServiceProvider makes the engine. Start-up leaves the default (the
// shipped engine); kept separate so the entry does not depend on its options.
std::shared_ptr<TunnelServiceBase> makeDefaultTunnelService();
