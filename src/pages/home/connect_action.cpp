#include "pages/home/connect_action.h"

#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/module_providers.h"
#include "services/tunnel_service_base.h"
#include "state/container.h"
#include "widgets/snackbar.h"

namespace {

// The settings of one connect, read in the order the card reads them.
struct Settings {
    QString userUuid;
    ProxyMode proxyMode = ProxyMode::rules;
    QStringList customDirectRules, customProxyRules;
    QStringList subscriptionDirectRules, subscriptionProxyRules;
    QStringList serviceDomains;
    bool tunMode = false, lanProxy = false;
    QList<AppRoute> appRoutes;
    QList<ModuleRule> moduleRules;
    RuleSetPaths ruleSetPaths;
    bool defaultFinalProxy = false;
    bool pacMode = true;
};

QString userUuidOf(Container &c)
{
    const AsyncValue<AuthState> auth = c.read(authNotifierProvider);
    const AuthState *state = auth.valueOrNull();
    return state && state->user ? state->user->uuid : QString();
}

void readBeforeWaits(Container &c, Settings &s)
{
    s.userUuid = userUuidOf(c);
    s.proxyMode = c.read(proxyModeProvider);
    s.customDirectRules = c.read(customDirectRulesProvider);
    s.customProxyRules = c.read(customProxyRulesProvider);
    s.subscriptionDirectRules = c.read(subscriptionDirectRulesProvider);
    s.subscriptionProxyRules = c.read(subscriptionProxyRulesProvider);
    s.serviceDomains = c.read(serviceDomainsDnsProvider);
    s.tunMode = c.read(tunModeProvider);
    s.lanProxy = c.read(lanProxyEnabledProvider);
    s.appRoutes = c.read(appRoutesProvider);
    s.moduleRules = c.read(enabledModuleRulesProvider);
}

QCoro::Task<void> connectTo(TunnelServiceBase &service, Server server, Settings s)
{
    co_await service.connect(std::move(server), s.appRoutes, s.customDirectRules, s.customProxyRules, s.lanProxy,
                             s.pacMode, s.proxyMode, s.ruleSetPaths, s.serviceDomains, s.subscriptionDirectRules,
                             s.subscriptionProxyRules, s.tunMode, s.userUuid, s.defaultFinalProxy, s.moduleRules);
}

} // namespace

QCoro::Task<void> ConnectAction::onConnect(QPointer<QWidget> card, Container *container,
                                           std::shared_ptr<TunnelServiceBase> service,
                                           std::optional<Server> selected, bool connected)
{
    if (connected) {
        co_await service->disconnect();
        co_return;
    }
    Container &c = *container;
    Settings s;
    readBeforeWaits(c, s);

    try {
        s.ruleSetPaths = co_await c.future(localRuleSetPathsProvider);
    } catch (...) {
        s.ruleSetPaths = c.read(localRuleSetPathsProvider).valueOr(RuleSetPaths());
    }
    s.defaultFinalProxy = c.read(defaultFinalProxyProvider);

    QList<Server> servers;
    try {
        servers = co_await c.future(serversProvider);
    } catch (...) {
        servers = c.read(serversProvider).valueOr({});
    }
    s.pacMode = c.read(pacModeProvider);

    if (selected) {
        co_await connectTo(*service, *selected, s);
        co_return;
    }
    if (servers.isEmpty()) {
        if (card)
            Snackbar::show(card, QStringLiteral("节点列表为空，请下拉刷新后重试"));
        co_return;
    }
    co_await service->connectAutoSelect(servers, s.appRoutes, s.customDirectRules, s.customProxyRules, s.lanProxy,
                                        s.pacMode, s.proxyMode, s.ruleSetPaths, s.serviceDomains,
                                        s.subscriptionDirectRules, s.subscriptionProxyRules, s.tunMode, s.userUuid,
                                        s.defaultFinalProxy, s.moduleRules);
}

void ConnectAction::chooseNode(Container *container, Server server)
{
    Container &c = *container;
    c.set(selectedServerProvider, std::optional<Server>(server));
    const std::shared_ptr<TunnelServiceBase> service = c.read(tunnelServiceProvider);
    const TunnelStatus status = service->status();
    if (status != TunnelStatus::connected && status != TunnelStatus::connecting)
        return;
    Settings s;
    readBeforeWaits(c, s);
    // Nothing is awaited here: the current value, none while it has none.
    s.ruleSetPaths = c.read(localRuleSetPathsProvider).valueOr(RuleSetPaths());
    s.defaultFinalProxy = c.read(defaultFinalProxyProvider);
    s.pacMode = c.read(pacModeProvider);
    // The engine stops the running core itself and never throws; the task
    // keeps the service alive until it ends.
    [](std::shared_ptr<TunnelServiceBase> svc, Server srv, Settings st) -> QCoro::Task<void> {
        try {
            co_await connectTo(*svc, std::move(srv), std::move(st));
        } catch (const std::exception &e) {
            qCDebug(lcTunnel).noquote() << "[tunnel] reconnect failed:" << exceptionText(e);
        }
    }(service, std::move(server), std::move(s));
}
