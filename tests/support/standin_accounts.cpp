// The stand-in panel's accounts and the account endpoints: sign-in,
// registration, e-mail codes, password reset, account info and backpack.
// Other endpoint sets live in files of their own beside this one and are
// installed from resetRoutes().

#include "support/standin_service.h"

#include "platform/crypto/crypto.h"

namespace {

// Returns two hex digits per byte, so randomHex(16) gives a 32-character token.
QString randomHex(int bytes) { return QString::fromLatin1(Crypto::randomBytes(bytes).toHex()); }

Json text(const QString &s) { return toJson(s); }

} // namespace

// ---------------------------------------------------------------- accounts

Json StandinAccount::userJson(const QString &subscribeHost) const
{
    Json u = Json::object();
    u["id"] = id;
    u["email"] = text(email);
    u["transfer_enable"] = transferEnable;
    u["class_expire"] = text(classExpire);
    u["money"] = text(money);
    u["class"] = planId;
    u["class_name"] = text(planName);
    u["node_connector"] = nodeConnector;
    u["enable"] = enable;
    u["uuid"] = text(uuid);
    // this-> is needed because the local object is itself named u.
    u["u"] = this->u;
    u["d"] = d;
    u["online_ip_count"] = onlineIpCount;
    u["ga_token"] = text(gaToken);
    Q_UNUSED(subscribeHost);
    return u;
}

// Builds the data of a successful login: the new token plus the account's plan, expiry and traffic
// fields.
Json StandinAccount::loginData(const QString &token) const
{
    Json data = Json::object();
    data["token"] = text(token);
    data["ga_token"] = text(gaToken);
    data["email"] = text(email);
    data["class"] = planId;
    data["class_expire"] = text(classExpire);
    data["u"] = u;
    data["d"] = d;
    data["transfer_enable"] = transferEnable;
    data["node_connector"] = nodeConnector;
    return data;
}

// Failures still answer HTTP 200 and carry the outcome in ret. msg is left out when empty, as in
// the ret -1 replies for a request with no account.
StandinPanelReply StandinPanelReply::fail(const QString &msg, int ret)
{
    Json body = Json::object();
    body["ret"] = ret;
    if (!msg.isEmpty())
        body["msg"] = toJson(msg);
    return {200, body};
}

void StandinService::seedAccounts()
{
    // The traffic figures below are whole multiples or halves of a GiB.
    const qint64 gib = 1024LL * 1024 * 1024;

    StandinAccount demo;
    demo.id = 1001;
    demo.email = demoEmail;
    demo.password = demoPassword;
    demo.uuid = QStringLiteral("5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31");
    demo.gaToken = QStringLiteral("demo-sub-7f3a9c1e5b");
    demo.planId = 21; // the 🚀 plan of the shop, which the home card renews
    demo.planName = QStringLiteral("标准套餐");
    demo.classExpire = QStringLiteral("2027-06-30 23:59:59");
    demo.money = QStringLiteral("19.99");
    // That is 1.5 GiB up and 12 GiB down, 13.5 GiB used of the 200 GiB allowance; the active
    // backpack entry reports the same sum.
    demo.u = 3 * gib / 2;
    demo.d = 12 * gib;
    demo.transferEnable = 200 * gib;
    demo.nodeConnector = 3;
    demo.onlineIpCount = 1;
    Json active = Json::object();
    active["id"] = 71;
    active["shop_name"] = "🚀 高级套餐 · 年付";
    active["plan_days"] = 365;
    active["plan_traffic"] = 500 * gib;
    active["datetime"] = "2026-01-05 10:12:00";
    active["class_expire"] = "2027-06-30 23:59:59";
    active["remaining_days"] = 196;
    active["transfer_enable"] = 200 * gib;
    active["used_traffic"] = demo.u + demo.d;
    Json standby = Json::object();
    standby["id"] = 72;
    standby["shop_name"] = "🌙 基础套餐 · 月付";
    standby["plan_days"] = 30;
    standby["plan_traffic"] = 100 * gib;
    standby["datetime"] = "2026-03-01 08:00:00";
    Json standby2 = Json::object();
    standby2["id"] = 73;
    standby2["shop_name"] = "💎 旗舰套餐 · 月付";
    standby2["plan_days"] = 30;
    standby2["plan_traffic"] = 2048 * gib;
    standby2["datetime"] = "2026-02-14 20:30:00";
    // Only this standby entry carries status and price, so the reply holds both shapes of entry.
    standby2["status"] = "standby";
    standby2["price"] = 59.9;
    demo.backpack = Json::object();
    demo.backpack["active"] = active;
    demo.backpack["standby"] = Json::array({standby, standby2});
    demo.backpack["can_switch"] = true;
    // next_switch is null here, while the fresh account gets a date, so both forms appear in the
    // seeded data.
    demo.backpack["next_switch"] = nullptr;
    m_accounts << demo;

    // No plan, nothing in the backpack, nothing used.
    StandinAccount fresh;
    fresh.id = 1002;
    fresh.email = QStringLiteral("fresh@orvex.test");
    fresh.password = QStringLiteral("fresh-pass-1");
    fresh.uuid = QStringLiteral("0a9e5d61-77c4-4f0b-8b1e-2f6c3d4e5a60");
    fresh.gaToken = QStringLiteral("fresh-sub-1c2d3e");
    fresh.money = QStringLiteral("0");
    fresh.backpack = Json::object();
    fresh.backpack["active"] = nullptr;
    fresh.backpack["standby"] = Json::array();
    fresh.backpack["can_switch"] = false;
    fresh.backpack["next_switch"] = "2026-12-31 00:00:00";
    m_accounts << fresh;

    // Banned by the panel (enable 0).
    StandinAccount banned = fresh;
    banned.id = 1003;
    banned.email = QStringLiteral("banned@orvex.test");
    banned.password = QStringLiteral("banned-pass-1");
    banned.uuid = QStringLiteral("9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    banned.gaToken = QStringLiteral("banned-sub-9f8e");
    banned.enable = 0;
    m_accounts << banned;
}

StandinAccount *StandinService::account(const QString &email)
{
    // The given address is trimmed and lower-cased but stored emails are compared as stored, and
    // registration stores them lower-cased.
    const QString key = email.trimmed().toLower();
    for (StandinAccount &a : m_accounts)
        if (a.email == key)
            return &a;
    return nullptr;
}

StandinAccount *StandinService::accountForToken(const QString &token)
{
    // An empty token matches no account. Otherwise, an account matches when any one of its tokens
    // equals the given one.
    if (token.isEmpty())
        return nullptr;
    for (StandinAccount &a : m_accounts)
        if (a.tokens.contains(token))
            return &a;
    return nullptr;
}

void StandinService::revokeTokens()
{
    // Every login stops authorizing while the accounts themselves remain.
    for (StandinAccount &a : m_accounts)
        a.tokens.clear();
}

// ---------------------------------------------------------------- panel routes

void StandinService::installAccountRoutes()
{
    route("POST", QStringLiteral("/api/v1/login"), [this](StandinPanelRequest &r) {
        const QString email = r.body.is_object() ? jsonStringOr(r.body, "email") : QString();
        const QString password = r.body.is_object() ? jsonStringOr(r.body, "passwd") : QString();
        StandinAccount *a = account(email);
        // The RefuseLogin fault gives the same reply as an unknown address or a wrong password.
        if (m_panelFault == PanelFault::RefuseLogin || !a || a->password != password)
            return StandinPanelReply::fail(QStringLiteral("邮箱或者密码错误"));
        // Each login adds a new 32-digit token without dropping older ones, so several sessions
        // stay valid until revokeTokens.
        const QString token = randomHex(16);
        a->tokens << token;
        Json body = Json::object();
        body["ret"] = 1;
        body["msg"] = "登录成功";
        body["data"] = a->loginData(token);
        return StandinPanelReply::ok(body);
    });

    route("POST", QStringLiteral("/api/v1/auth/register"), [this](StandinPanelRequest &r) {
        if (!r.body.is_object())
            return StandinPanelReply::fail(QStringLiteral("请求格式错误"));
        // The address is stored lower-cased, so account() finds it however it is typed later.
        const QString email = jsonStringOr(r.body, "email").trimmed().toLower();
        const QString password = jsonStringOr(r.body, "passwd");
        if (!email.contains(QLatin1Char('@')))
            return StandinPanelReply::fail(QStringLiteral("邮箱格式不正确"));
        if (account(email))
            return StandinPanelReply::fail(QStringLiteral("邮箱已被注册"));
        // A code is checked only when the body carries one, so a registration without a code
        // succeeds.
        if (hasKey(r.body, "code") && jsonStringOr(r.body, "code") != QLatin1String("246810"))
            return StandinPanelReply::fail(QStringLiteral("邮箱验证码不正确"));
        StandinAccount a;
        // m_nextId is incremented before use, so each registration takes the next unused id.
        a.id = ++m_nextId;
        a.email = email;
        a.password = password;
        // The uuid takes the 8-4-4-4-12 layout from 4 and 6 random bytes, and its three middle
        // groups are fixed.
        a.uuid = QStringLiteral("%1-0000-4000-8000-%2").arg(randomHex(4), randomHex(6));
        a.gaToken = randomHex(6);
        a.money = QStringLiteral("0");
        // Only active and standby are set, so a new account's backpack reply has no can_switch or
        // next_switch.
        a.backpack["active"] = nullptr;
        a.backpack["standby"] = Json::array();
        m_accounts << a;
        Json body = Json::object();
        body["ret"] = 1;
        body["msg"] = "注册成功";
        return StandinPanelReply::ok(body);
    });

    route("POST", QStringLiteral("/api/v1/auth/send"), [](StandinPanelRequest &r) {
        const QString email = r.body.is_object() ? jsonStringOr(r.body, "email") : QString();
        if (!email.contains(QLatin1Char('@')))
            return StandinPanelReply::fail(QStringLiteral("邮箱格式不正确"));
        // Any address with an @ succeeds. fail() with ret 1 is how a message travels alongside a
        // success here.
        return StandinPanelReply::fail(QStringLiteral("验证码已发送，请查收邮件"), 1);
    });

    route("POST", QStringLiteral("/api/v1/password/reset"), [this](StandinPanelRequest &r) {
        const QString email = r.body.is_object() ? jsonStringOr(r.body, "email") : QString();
        StandinAccount *a = account(email);
        if (!a)
            return StandinPanelReply::fail(QStringLiteral("此邮箱不存在"));
        // With a new password this is the reset itself; the stand-in sends no
        // mail, so any code that is not empty counts as the one it sent.
        if (r.body.contains("passwd")) {
            // Without a new password the request only reports that a reset mail went out, and the
            // password is unchanged.
            if (jsonStringOr(r.body, "code").isEmpty())
                return StandinPanelReply::fail(QStringLiteral("验证码错误"));
            a->password = jsonStringOr(r.body, "passwd");
            // Success is again sent through fail() with ret 1 so the message goes with it.
            return StandinPanelReply::fail(QStringLiteral("密码已重置"), 1);
        }
        return StandinPanelReply::fail(QStringLiteral("重置邮件已发送，请查收"), 1);
    });

    route("GET", QStringLiteral("/api/v1/getuserinfo"), [this](StandinPanelRequest &r) {
        // A request with a null r.account gets ret -1 with no message.
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        Json info = Json::object();
        info["user"] = r.account->userJson(m_settings.subscribeDomain);
        // The subscription URL is built from the service's subscribe domain and the account's
        // gaToken.
        info["subUrl"] =
            toJson(QStringLiteral("https://%1/sumapi/%2/bluebird").arg(m_settings.subscribeDomain, r.account->gaToken));
        Json body = Json::object();
        body["ret"] = 1;
        body["info"] = info;
        return StandinPanelReply::ok(body);
    });

    route("GET", QStringLiteral("/api/v1/backpack"), [](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // The reply is a copy of the stored backpack with ret added, so the account's own backpack
        // never gains a ret key.
        Json body = r.account->backpack;
        body["ret"] = 1;
        return StandinPanelReply::ok(body);
    });
}
