#pragma once

// Shared argument bundle for the configuration tests: every parameter of
// SingboxConfig.build with a neutral default, so a test names only what it varies.
#include "services/singbox_config.h"

struct ConfigArgs {
    QStringList appDirectDomains;
    QStringList appProxyDomains;
    QStringList customDirectRules;
    QStringList customProxyRules;
    bool defaultFinalProxy = true;
    bool lanProxy = false;
    QList<ModuleRule> moduleRules;
    ProxyMode proxyMode = ProxyMode::rules;
    RuleSetPaths ruleSetPaths;
    QStringList serviceDomains;
    QStringList subscriptionDirectRules;
    QStringList subscriptionProxyRules;
    bool tunMode = false;
    QString userUuid;

    Json document(const Server &server) const
    {
        return SingboxConfig::buildDocument(server, appDirectDomains, appProxyDomains, customDirectRules,
                                            customProxyRules, defaultFinalProxy, lanProxy, moduleRules, proxyMode,
                                            ruleSetPaths, serviceDomains, subscriptionDirectRules,
                                            subscriptionProxyRules, tunMode, userUuid);
    }
    Json autoDocument(const QList<Server> &servers) const
    {
        return SingboxConfig::buildAutoSelectDocument(servers, appDirectDomains, appProxyDomains,
                                                      customDirectRules, customProxyRules, defaultFinalProxy,
                                                      lanProxy, moduleRules, proxyMode, ruleSetPaths,
                                                      serviceDomains, subscriptionDirectRules,
                                                      subscriptionProxyRules, tunMode, userUuid);
    }
    QString text(const Server &server) const
    {
        return SingboxConfig::build(server, appDirectDomains, appProxyDomains, customDirectRules, customProxyRules,
                                    defaultFinalProxy, lanProxy, moduleRules, proxyMode, ruleSetPaths,
                                    serviceDomains, subscriptionDirectRules, subscriptionProxyRules, tunMode,
                                    userUuid);
    }
    QString autoText(const QList<Server> &servers) const
    {
        return SingboxConfig::buildAutoSelect(servers, appDirectDomains, appProxyDomains, customDirectRules,
                                              customProxyRules, defaultFinalProxy, lanProxy, moduleRules,
                                              proxyMode, ruleSetPaths, serviceDomains, subscriptionDirectRules,
                                              subscriptionProxyRules, tunMode, userUuid);
    }
};

inline Server serverFrom(const char *json)
{
    return Server::fromJson(Json::parse(json));
}
