#pragma once

#include "panel/models/app_route.h"
#include "panel/models/server.h"
#include "panel/models/sg_module.h"
#include "services/singbox_config.h"
#include "services/tunnel_status.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <optional>

// The observable face of the tunnel engine, as the state container hands it
// out. changed() is its notification: it fires on every change of status,
// server or error, and once a second while connected. TunnelService is the
// one implementation; screen tests may put a fake in its place.
class TunnelServiceBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TunnelServiceBase() override = default;

    virtual TunnelStatus status() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual std::optional<Server> currentServer() const = 0;
    virtual std::optional<QString> publicIp() const = 0;
    // Progress text during automatic selection.
    virtual std::optional<QString> statusMessage() const = 0;
    // When the start line was seen; the screens derive the uptime.
    virtual std::optional<QDateTime> connectedAt() const = 0;
    virtual qint64 uploadRate() const = 0;    // bytes per second
    virtual qint64 downloadRate() const = 0;  // bytes per second
    // PAC switch on, TUN off and rules mode at the last connect.
    virtual bool usePac() const = 0;
    // A copy of the last 50 output lines of the core, oldest first.
    virtual QStringList recentLogs() const = 0;

    // Both complete once the core has been started or the attempt has failed
    // (the outcome is in status()); they never throw.
    virtual QCoro::Task<void> connect(Server server, QList<AppRoute> appRoutes, QStringList customDirectRules,
                                      QStringList customProxyRules, bool lanProxy, bool pacMode,
                                      ProxyMode proxyMode, RuleSetPaths ruleSetPaths,
                                      QStringList serviceDomains, QStringList subscriptionDirectRules,
                                      QStringList subscriptionProxyRules, bool tunMode, QString userUuid,
                                      bool defaultFinalProxy = true, QList<ModuleRule> moduleRules = {}) = 0;
    virtual QCoro::Task<void> connectAutoSelect(QList<Server> servers, QList<AppRoute> appRoutes,
                                                QStringList customDirectRules, QStringList customProxyRules,
                                                bool lanProxy, bool pacMode, ProxyMode proxyMode,
                                                RuleSetPaths ruleSetPaths, QStringList serviceDomains,
                                                QStringList subscriptionDirectRules,
                                                QStringList subscriptionProxyRules, bool tunMode,
                                                QString userUuid, bool defaultFinalProxy = true,
                                                QList<ModuleRule> moduleRules = {}) = 0;
    // Completes when the core has ended or 3 seconds have passed.
    virtual QCoro::Task<void> disconnect() = 0;
    virtual void dispose() = 0;

Q_SIGNALS:
    void changed();
};
