/*
 * Test doubles and builders for the home page tests. ClockTunnel is a scripted tunnel whose clock,
 * address, status text and rates are plain fields. FixedAuth is an auth notifier that yields one
 * set state. Helpers build a server and a signed-in demo account. HomeSetup is filled in by a test
 * before it calls overrides(), which turns its fields into provider overrides: the tunnel, servers
 * and rule-set paths follow the fields, DNS domains and subscription rules get fixed lists, and
 * modules and plans are empty. extra is appended last, so a test can add or replace entries.
 */
#pragma once

#include "pages/page_fixture.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/module_providers.h"
#include "support/scripted_tunnel_service.h"

#include <QDateTime>
#include <stdexcept>

// A tunnel whose clock, rates and texts the test sets too.
class ClockTunnel : public ScriptedTunnelService {
public:
    // Each getter below returns its field unchanged, so a test sets what the tunnel reports by
    // assigning these.
    std::optional<QDateTime> at;
    std::optional<QString> ip;
    std::optional<QString> message;
    qint64 up = 0, down = 0;
    std::optional<QDateTime> connectedAt() const override { return at; }
    std::optional<QString> publicIp() const override { return ip; }
    std::optional<QString> statusMessage() const override { return message; }
    qint64 uploadRate() const override { return up; }
    qint64 downloadRate() const override { return down; }
};

// A login state fixed by the test.
class FixedAuth : public AuthNotifier {
public:
    explicit FixedAuth(AuthState s) : m_state(std::move(s)) {}
    // Awaits nothing and yields the state given to the constructor.
    QCoro::Task<AuthState> build() override { co_return m_state; }

private:
    AuthState m_state;
};

inline Server server(qint64 id, const QString &name, const QString &host = QStringLiteral("127.0.0.1"), int port = 1)
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name.toStdString();
    j["type"] = "vless";
    j["server"] = host.toStdString();
    j["port"] = port;
    j["rate"] = "1.5";
    // The fields are assigned again after fromJson, so the result holds these values whatever
    // fromJson makes of the JSON.
    Server s = Server::fromJson(j);
    s.id = id;
    s.name = name;
    s.type = QStringLiteral("vless");
    s.host = host;
    s.port = port;
    s.rate = QStringLiteral("1.5");
    return s;
}

// The demo account signed in, with a plan and some traffic used.
inline AuthState demoSignedIn()
{
    AuthState a;
    a.loggedIn = true;
    UserInfo u;
    u.email = QStringLiteral("demo@orvex.test");
    u.uuid = QStringLiteral("7c1e0f5a-0000-4000-8000-000000000001");
    // Expires 200 days (86400 s each) after the moment the state is built, so the plan reads as
    // active in any run.
    u.expiredAt = QDateTime::currentSecsSinceEpoch() + 86400LL * 200;
    u.planName = QStringLiteral("标准版");
    a.user = u;
    SubscribeInfo s;
    // Upload is 1.5 GiB (3 × 2^30 / 2) and download 12 GiB, so 13.5 GiB of the 100 GiB quota is
    // used.
    s.u = 3LL * 1073741824 / 2;
    s.d = 12LL * 1073741824;
    s.transferEnable = 100LL * 1073741824;
    s.resetDay = 1;
    a.subscribeInfo = s;
    return a;
}

// What the entries around the tunnel card hold in a test.
struct HomeSetup {
    std::shared_ptr<ClockTunnel> tunnel = std::make_shared<ClockTunnel>();
    std::optional<QList<Server>> servers = QList<Server>{}; // none: the fetch fails
    bool serversFailHaveValue = false;                      // unused by the factory
    bool ruleSetsFail = false;
    int ruleSetsDelayMs = 0;       // a slow read of the rule-set paths
    std::optional<AuthState> auth; // none: signed out from storage
    // The channel notices; none: no notice entry is consulted (no unread ones).
    std::optional<QList<TgNotice>> notices;
    QList<Override> extra;

    QList<Override> overrides() const
    {
        QList<Override> o;
        // The provider gets the same object as the tunnel field, so a test reaches the page's
        // tunnel through that field.
        o << overrideWith(tunnelServiceProvider, std::shared_ptr<TunnelServiceBase>(tunnel));
        // Copied so the lambda owns its list and does not point back into this HomeSetup.
        const auto list = servers;
        o << overrideWith(serversProvider, [list](Ref) -> QCoro::Task<QList<Server>> {
            // An empty optional makes the fetch throw, so the servers read fails rather than
            // returning an empty list.
            if (!list)
                throw std::runtime_error("订阅获取失败");
            co_return *list;
        });
        const bool fail = ruleSetsFail;
        const int delayMs = ruleSetsDelayMs;
        o << overrideWith(localRuleSetPathsProvider, [fail, delayMs](Ref) -> QCoro::Task<RuleSetPaths> {
            // The delay comes before the failure check, so a failing read also fails only after
            // the wait.
            if (delayMs > 0)
                co_await pause(delayMs);
            if (fail)
                throw std::runtime_error("no rule sets");
            co_return RuleSetPaths(
                QMap<QString, QString>{{QStringLiteral("geoip-cn"), QStringLiteral("/r/geoip-cn.srs")}});
        });
        o << overrideWith(serviceDomainsDnsProvider,
                          QStringList{QStringLiteral("api.test"), QStringLiteral("mw.test")});
        o << overrideWith(subscriptionDirectRulesProvider, QStringList{QStringLiteral("sub-direct.cn")});
        o << overrideWith(subscriptionProxyRulesProvider, QStringList{QStringLiteral("KEYWORD:goog")});
        o << overrideWith(enabledModuleRulesProvider, QList<ModuleRule>{});
        o << overrideWith(plansProvider, QList<Plan>{});
        // With notices set, only the list is overridden and the count and urgent entries keep
        // their own providers; without them, both are fixed to zero and no urgent notice.
        if (notices)
            o << overrideWith(tgNoticeListProvider, *notices);
        else
            o << overrideWith(unreadTgNoticeCountProvider, 0)
              << overrideWith(urgentTgNoticeProvider, std::optional<TgNotice>());
        if (auth)
            o << overrideWith(authNotifierProvider, std::make_shared<FixedAuth>(*auth));
        // Appended last; the bell and renewal tests rely on an extra entry taking effect for a
        // provider already overridden above.
        o += extra;
        return o;
    }
};
