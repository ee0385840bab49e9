/*
 * Gathers the current settings, rules and account into one ConnectRequest by reading each state
 * entry once from the container.
 */
#include "providers/connect_request_reader.h"

#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/module_providers.h"
#include "state/container.h"

ConnectRequest readConnectRequest(Container &c)
{
    ConnectRequest r;
    r.appRoutes = c.read(appRoutesProvider);
    r.customDirectRules = c.read(customDirectRulesProvider);
    r.customProxyRules = c.read(customProxyRulesProvider);
    r.lanProxy = c.read(lanProxyEnabledProvider);
    r.pacMode = c.read(pacModeProvider);
    r.proxyMode = c.read(proxyModeProvider);
    // When this entry holds no value yet, a default-constructed RuleSetPaths is used instead.
    r.ruleSetPaths = c.read(localRuleSetPathsProvider).valueOr(RuleSetPaths());
    r.serviceDomains = c.read(serviceDomainsDnsProvider);
    r.subscriptionDirectRules = c.read(subscriptionDirectRulesProvider);
    r.subscriptionProxyRules = c.read(subscriptionProxyRulesProvider);
    r.tunMode = c.read(tunModeProvider);
    const AsyncValue<AuthState> auth = c.read(authNotifierProvider);
    const AuthState *state = auth.valueOrNull();
    // Empty while the login state has no value or carries no user, for example when signed out.
    r.userUuid = state && state->user ? state->user->uuid : QString();
    r.defaultFinalProxy = c.read(defaultFinalProxyProvider);
    r.moduleRules = c.read(enabledModuleRulesProvider);
    return r;
}
