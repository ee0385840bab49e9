#pragma once

#include "models/app_route.h"
#include "models/sg_module.h"
#include "services/proxy_mode.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Map from rule-set tag ("geosite-cn", "geoip-cn", "geosite-geolocation-!cn")
// to a local file path; none when no local file exists.
using RuleSetPaths = std::optional<QMap<QString, QString>>;

// Everything one connect hands the engine besides the server (or, for an
// automatic selection, the server list), in the engine's parameter order.
// readConnectRequest (providers/connect_request_reader.h) fills it from the
// state entries at the moment of the call; every place that connects or
// reconnects uses that one reader.
struct ConnectRequest {
    QList<AppRoute> appRoutes;
    QStringList customDirectRules;
    QStringList customProxyRules;
    bool lanProxy = false;
    bool pacMode = false;
    ProxyMode proxyMode = ProxyMode::rules;
    RuleSetPaths ruleSetPaths;
    QStringList serviceDomains;
    QStringList subscriptionDirectRules;
    QStringList subscriptionProxyRules;
    bool tunMode = false;
    QString userUuid; // the account's UUID, or empty
    bool defaultFinalProxy = true;
    QList<ModuleRule> moduleRules;

    // PAC switch on, TUN off and rules mode: the system is pointed at the
    // loopback PAC script instead of the HTTP proxy.
    bool usePac() const { return pacMode && !tunMode && proxyMode == ProxyMode::rules; }
    // Whether unmatched traffic goes through the proxy: always with PAC
    // (the script already sent it to us), else as the setting says.
    bool finalProxy() const { return usePac() || defaultFinalProxy; }
    // Where the core sends what no rule matched: the proxy in global mode,
    // and in rules mode when finalProxy() holds; direct otherwise.
    bool unmatchedToProxy() const
    {
        return proxyMode == ProxyMode::global || (proxyMode == ProxyMode::rules && finalProxy());
    }
    // The domains of the enabled app routes, in their order: those whose
    // action is "direct", and all others (proxied).
    QStringList appDirectDomains() const;
    QStringList appProxyDomains() const;

    bool operator==(const ConnectRequest &) const = default;
};
