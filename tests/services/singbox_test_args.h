/*
 * Builds a ConnectRequest from fields a test sets on a ConfigArgs and hands it to the four
 * SingboxConfig builders, which return either the JSON document or its text form. Every builder
 * call makes a fresh request, so a field changed between calls shows up in the next result.
 * serverFrom parses a JSON literal into a Server.
 */
#pragma once

// Shared argument bundle for the configuration tests: every input of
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

    // The request the engine would pass: the two domain lists as one
    // direct and one proxied app route.
    ConnectRequest request() const
    {
        ConnectRequest r;
        // A route is added only for a non-empty list, so appRoutes holds zero, one or two entries,
        // with the direct route first when both exist.
        if (!appDirectDomains.isEmpty()) {
            AppRoute direct;
            direct.action = QStringLiteral("direct");
            direct.domains = appDirectDomains;
            r.appRoutes << direct;
        }
        if (!appProxyDomains.isEmpty()) {
            // No action is set here, so the proxied route keeps whatever action AppRoute defaults
            // to.
            AppRoute proxied;
            proxied.domains = appProxyDomains;
            r.appRoutes << proxied;
        }
        r.customDirectRules = customDirectRules;
        r.customProxyRules = customProxyRules;
        r.lanProxy = lanProxy;
        r.proxyMode = proxyMode;
        r.ruleSetPaths = ruleSetPaths;
        r.serviceDomains = serviceDomains;
        r.subscriptionDirectRules = subscriptionDirectRules;
        r.subscriptionProxyRules = subscriptionProxyRules;
        r.tunMode = tunMode;
        r.userUuid = userUuid;
        r.defaultFinalProxy = defaultFinalProxy;
        r.moduleRules = moduleRules;
        return r;
    }
    // request() is rebuilt on each call rather than stored.
    Json document(const Server &server) const { return SingboxConfig::buildDocument(server, request()); }
    Json autoDocument(const QList<Server> &servers) const
    {
        return SingboxConfig::buildAutoSelectDocument(servers, request());
    }
    QString text(const Server &server) const { return SingboxConfig::build(server, request()); }
    QString autoText(const QList<Server> &servers) const { return SingboxConfig::buildAutoSelect(servers, request()); }
};

// Goes through Server::fromJson, the same path a stored server takes, rather than filling Server
// fields by hand.
inline Server serverFrom(const char *json) { return Server::fromJson(Json::parse(json)); }
