/*
 * Adds the store endpoints (shop, coupons, config, balance and online payment, top-ups, orders and
 * backpack switching) to a StandinService, along with the payment service's cashier pages.
 * installStandinStoreRoutes creates one StoreState, which the handlers that need it capture
 * through a shared_ptr. It holds the catalogue, each account's order list and the counters for new
 * order ids. Handlers also write to the service's StandinAccount records: balance, plan, expiry,
 * quota and backpack. A purchase is either paid from the balance at once, or becomes a pending
 * order that the cashier page's confirm step marks paid and grants. Every price comparison is done
 * in fen, through YuanAmount.
 */
#include "support/standin_store.h"

#include "models/yuan_amount.h"
#include "support/standin_service.h"

#include <QDateTime>
#include <QMap>

#include <memory>
#include <optional>

namespace {

const QString kWelcomeCoupon = QStringLiteral("WELCOME10"); // 10 yuan off, every plan
const QString kHalfCoupon = QStringLiteral("SPRING7.5");    // 7.5 yuan off, every plan
const QString kProCoupon = QStringLiteral("PRO20");         // 20 yuan off, only the 🚀 plan (21)
const QString kExpiredCoupon = QStringLiteral("OLD5");      // expired
// Checked against a shop item's `plan`. That is the id of the first item of the item's group, so
// PRO20 covers every active item of the 🚀 group (21 to 25 and 27) wherever `plan` is used.
const std::int64_t kProPlanId = 21;

// Builds one shop item. `price` is left as given, either text ("15.00") or a number (139.9, 239),
// so the catalogue mixes both forms. A `content` object is added only when bandwidthGib is 0 or
// more; the default -1 leaves it out.
Json item(std::int64_t id, const char *name, Json price, int status, std::int64_t bandwidthGib = -1)
{
    Json i = Json::object();
    i["id"] = id;
    i["name"] = name;
    i["price"] = std::move(price);
    i["status"] = status;
    if (bandwidthGib >= 0) {
        Json c = Json::object();
        c["bandwidth"] = bandwidthGib;
        c["class"] = 1;
        i["content"] = c;
    }
    return i;
}

// The reply of /shop as the panel writes it: group keys, description lines
// per key, and the shop items of each key.
Json shopReply()
{
    // The keys, `desc` and `data` line up by group name and position. Items 26 and 31 have status
    // 0: /shop lists them, but findItem never finds them. The two 📦 items have empty names.
    Json keys = Json::array({"🌙 基础套餐", "🚀 高级套餐", "🧪 内测套餐", "💎 旗舰套餐", "📦 流量包"});
    Json desc = Json::array({
        Json::array({"100GB 月流量", "3 设备在线", "全部香港、日本节点", "工单支持"}),
        Json::array({"500GB 月流量", "5设备在线", "全部节点 · IPLC 专线", "流媒体解锁", "优先工单支持"}),
        Json::array({"仅内测用户可见"}),
        Json::array({"2TB 月流量", "设备不限", "全部节点 · 独享带宽", "专属客服"}),
        Json::array({"50GB 加油包，当月有效"}),
    });
    Json data = Json::object();
    data["🌙 基础套餐"] = Json::array({
        item(11, "基础 · 月付", "15.00", 1, 100),
        item(12, "基础 · 季付", "39.90", 1),
        item(13, "基础 · 年付", 139.9, 1),
    });
    data["🚀 高级套餐"] = Json::array({
        item(21, "高级 · 1个月", "25", 1, 500),
        item(22, "高级 · 3个月", "68.50", 1),
        item(23, "高级 · 半年", "129.995", 1),
        item(24, "高级 · 12个月", 239, 1),
        item(25, "高级 · 两年", "429.00", 1),
        item(26, "高级 · 老版月付", "30", 0),
        item(27, "高级 · 36个月", "599", 1),
    });
    data["🧪 内测套餐"] = Json::array({item(31, "内测 · 月付", "0.01", 0, 10)});
    data["💎 旗舰套餐"] = Json::array({
        item(41, "旗舰 · 月付", "59.9", 1, 2048),
        item(42, "旗舰 · 年付", "599", 1),
        item(43, "旗舰 · 年付特惠", "549.5", 1),
        item(44, "旗舰 · 三年", "1299", 1),
    });
    data["📦 流量包"] = Json::array({item(51, "", "9.9", 1, 50), item(52, "", "18", 1)});
    Json shops = Json::object();
    shops["keys"] = keys;
    shops["desc"] = desc;
    shops["data"] = data;
    Json body = Json::object();
    body["ret"] = 1;
    body["shops"] = shops;
    return body;
}

// Local time, in the same "yyyy-MM-dd HH:mm:ss" form as StandinAccount::classExpire.
QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Amount in fen of a price that may be a number or a text, e.g. "15.00" gives 1500.
std::int64_t fenOf(const Json &value) { return YuanAmount::fromJsonValue(value).fen(); }

// std::string so the amount can go straight into a Json value.
std::string yuanText(std::int64_t fen) { return YuanAmount::fromFen(fen).text().toStdString(); }

struct StoreState {
    // A per-state copy of the catalogue; the handlers never change it.
    Json shop = shopReply();
    // Filled lazily by ordersOf. An account with no entry yet has never had its list created.
    QMap<qint64, Json> orders; // account id -> `data` of /order
    // Ids of orders paid from the balance (6100, 6101, …).
    qint64 nextOrderId = 6100;
    // Ids of pending shop orders and top-ups. newOrder also takes one for every balance purchase,
    // even though that id is then overwritten.
    qint64 nextTradeId = 880001;

    // The active item with that shop id (with its group key), or null.
    Json findItem(std::int64_t shopId) const
    {
        // Searches every group for an item with a matching id and status 1. A missing id, or an id
        // like -1 from intIn, returns null.
        const Json &data = shop["shops"]["data"];
        for (auto it = data.begin(); it != data.end(); ++it)
            for (const Json &i : *it)
                if (i["id"].get<std::int64_t>() == shopId && i["status"].get<int>() == 1) {
                    Json found = i;
                    found["group"] = it.key();
                    // The group's plan is the id of its first item. For example, item 23 gets plan
                    // 21 and group "🚀 高级套餐".
                    found["plan"] = (*it)[0]["id"];
                    return found;
                }
        return nullptr;
    }

    // The coupon's value in fen for the plan, or the panel's refusal.
    static std::pair<std::optional<std::int64_t>, QString> coupon(const QString &code, std::int64_t planId)
    {
        // Results: WELCOME10 gives 1000 fen and SPRING7.5 gives 750 fen on any plan. PRO20 gives
        // 2000 fen only when planId is 21. Any other code gets the panel's refusal text, with no
        // value.
        if (code == kWelcomeCoupon)
            return {1000, {}};
        if (code == kHalfCoupon)
            return {750, {}};
        if (code == kProCoupon)
            return planId == kProPlanId ? std::pair<std::optional<std::int64_t>, QString>{2000, {}}
                                        : std::pair<std::optional<std::int64_t>, QString>{
                                              std::nullopt, QStringLiteral("该优惠码不适用于此套餐")};
        if (code == kExpiredCoupon)
            return {std::nullopt, QStringLiteral("优惠码已过期")};
        return {std::nullopt, QStringLiteral("优惠码无效或已过期")};
    }

    // Creates the account's list on first use. Only the demo account starts with orders; every
    // other account starts empty.
    Json &ordersOf(const StandinAccount &a)
    {
        if (!orders.contains(a.id)) {
            Json list = Json::array();
            if (a.email == StandinService::demoEmail) {
                // One order of every kind the panel lists: waiting, paid, expired, without a status.
                list.push_back(Json{{"id", 5230},
                                    {"shop", "💎 旗舰套餐 · 月付"},
                                    {"total", "59.90"},
                                    {"status", "pending"},
                                    {"datetime", "2026-03-02 19:20:00"},
                                    {"shopid", 41}});
                list.push_back(Json{{"id", 5012},
                                    {"shop", "🚀 高级套餐 · 年付"},
                                    {"total", "¥239.00"},
                                    {"status", "active"},
                                    {"datetime", "2026-01-05 10:12:00"}});
                list.push_back(Json{{"id", "4821"},
                                    {"shop", "🌙 基础套餐 · 月付"},
                                    {"total", "15.00元"},
                                    {"status", "expired"},
                                    {"datetime", "2025-11-02 21:30:15"}});
                list.push_back(
                    Json{{"id", 4410}, {"shop", nullptr}, {"total", "9.90"}, {"datetime", "2025-08-17T08:05:00"}});
            }
            orders.insert(a.id, list);
        }
        return orders[a.id];
    }

    // Text ids are kept as they are, and numbers are dumped, so 5230 and "4821" are both matched
    // as "5230" and "4821".
    static QString idOf(const Json &order)
    {
        return order["id"].is_string() ? QString::fromStdString(order["id"].get<std::string>())
                                       : QString::fromStdString(order["id"].dump());
    }

    // The account's order with that id (an account pays only its own).
    Json *findOrder(const StandinAccount &a, const QString &id)
    {
        // Calling ordersOf here creates the list if needed, so an account without orders simply
        // gets null back.
        for (Json &o : ordersOf(a))
            if (idOf(o) == id)
                return &o;
        return nullptr;
    }

    // The order with that id of any account, and whose it is (the cashier
    // page: the payment service knows the order by its id alone).
    Json *findAnyOrder(const QString &id, qint64 *accountId)
    {
        // Only searches lists that already exist. The cashier route therefore creates every
        // account's list before calling this.
        for (auto it = orders.begin(); it != orders.end(); ++it)
            for (Json &o : *it)
                if (idOf(o) == id) {
                    *accountId = it.key();
                    return &o;
                }
        return nullptr;
    }

    // What a paid shop item gives the account: the plan it already has runs
    // on for the item's days; an account without a plan takes this one on
    // (quota of the plan, nothing used); any other goes to the backpack,
    // where the account figures do not change.
    void grant(StandinAccount &a, std::int64_t shopId) const
    {
        // An inactive or unknown item grants nothing.
        const Json found = findItem(shopId);
        if (found.is_null())
            return;
        const std::int64_t plan = found["plan"].get<std::int64_t>();
        const QString name = QString::fromStdString(found.value("name", std::string()));
        // The term comes from the item's name, and the order of checks matters. "高级 · 两年" also
        // contains 年, so 两年 is tested first and gives 730. "基础 · 季付" gives 90, "旗舰 · 三年" gives
        // 365, and a name matching none of the checks, such as "高级 · 1个月", gives 30.
        const int days = name.contains(QStringLiteral("两年"))                                            ? 730
                         : name.contains(QStringLiteral("半年"))                                          ? 180
                         : name.contains(QStringLiteral("年")) || name.contains(QStringLiteral("12个月")) ? 365
                         : name.contains(QStringLiteral("季")) || name.contains(QStringLiteral("3个月"))  ? 90
                                                                                                          : 30;
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QDateTime now = QDateTime::currentDateTime();
        // Same plan: the expiry is extended from whichever is later, the current expiry or now. An
        // expiry that is unreadable or already past starts from now.
        if (a.planId == plan) {
            const QDateTime until = QDateTime::fromString(a.classExpire, format);
            a.classExpire = (until.isValid() && until > now ? until : now).addDays(days).toString(format);
            return;
        }
        // An account on a different plan is left unchanged.
        if (a.planId != 0)
            return;
        const Json &first = shop["shops"]["data"][found["group"].get<std::string>()][0];
        // The quota comes from the group's first item, in GiB. For example, 🚀 has 500, and 500 <<
        // 30 is 536870912000 bytes. A group whose first item has no content gives 0.
        const std::int64_t gib = first.contains("content") ? first["content"].value("bandwidth", std::int64_t(0)) : 0;
        a.planId = plan;
        a.planName = QString::fromStdString(found["group"].get<std::string>());
        a.classExpire = now.addDays(days).toString(format);
        a.transferEnable = gib << 30;
        a.u = a.d = 0;
    }

    Json newOrder(const Json &found, std::int64_t fen, const char *status)
    {
        // The id comes from nextTradeId. `shop` reads like "🚀 高级套餐 · 高级 · 1个月", and `total` is the
        // charged fen as yuan text.
        return Json{{"id", nextTradeId++},
                    {"shop", found["group"].get<std::string>() + " · " + found["name"].get<std::string>()},
                    {"total", yuanText(fen)},
                    {"status", status},
                    {"datetime", nowText().toStdString()},
                    {"shopid", found["id"]}};
    }
};

// A success reply with `ret` set to 1 inside the given body.
StandinPanelReply okBody(Json body)
{
    body["ret"] = 1;
    return StandinPanelReply::ok(std::move(body));
}

// A message reply built by fail(), but with ret 1 instead of its default 0.
StandinPanelReply okMsg(const QString &msg) { return StandinPanelReply::fail(msg, 1); }

// Returns -1 when the body is not an object, the key is missing, or the value is not an integer. A
// text "21" therefore also gives -1.
std::int64_t intIn(const Json &body, const char *key)
{
    if (!body.is_object() || !body.contains(key) || !body[key].is_number_integer())
        return -1;
    return body[key].get<std::int64_t>();
}

// An order id as the client sends it: a number or a text.
std::optional<QString> orderIdIn(const Json &body)
{
    // Absent means "buy a shop item". Any `orderid` that is present means "pay an existing order".
    // A value that is neither number nor text becomes "", which matches no order.
    if (!body.is_object() || !body.contains("orderid"))
        return std::nullopt;
    const Json &v = body["orderid"];
    if (v.is_number_integer())
        return QString::number(v.get<std::int64_t>());
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString();
}

// The price of a purchase as the panel computes it: the item's price less a
// valid coupon of the request, never below 0. `error` says why it cannot be sold.
std::int64_t chargeFor(const Json &found, const Json &body, QString *error)
{
    // Callers reach this only after findItem succeeded on intIn(body, …), so `body` is an object.
    // `*error` is written only on a refusal, and callers test it for emptiness.
    std::int64_t fen = fenOf(found["price"]);
    if (body.contains("shopcoupon")) {
        // A coupon that is not text gets the same refusal as an unknown code.
        if (!body["shopcoupon"].is_string()) {
            *error = QStringLiteral("优惠码无效或已过期");
            return 0;
        }
        const auto [value, refusal] = StoreState::coupon(QString::fromStdString(body["shopcoupon"].get<std::string>()),
                                                         found["plan"].get<std::int64_t>());
        if (!value) {
            *error = refusal;
            return 0;
        }
        // Example: item 21 is 2500 fen, and PRO20 brings it to 500. Item 51 is 990 fen, and
        // WELCOME10 gives max(0, -10), which is 0.
        fen = std::max<std::int64_t>(0, fen - *value);
    }
    return fen;
}

// A single arg() call fills %1 and %2 together, so a '%' in the title is never substituted a
// second time.
QByteArray html(const QString &title, const QString &body)
{
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;margin:2em;color:#222}.amount{font-size:2em;color:#16a34a}"
               "button{font-size:1.1em;padding:.6em 2em;background:#1677ff;color:#fff;border:0;border-radius:8px}"
               "</style></head><body>%2</body></html>")
        .arg(title, body)
        .toUtf8();
}

StandinReply page(const QString &title, const QString &body, int status = 200)
{
    return StandinReply::bytes(html(title, body), "text/html; charset=utf-8", status);
}

} // namespace

void installStandinStoreRoutes(StandinService &service)
{
    // Each call builds fresh store state, with new catalogue, orders and counters. `svc` is a raw
    // pointer, so the service must outlive these handlers.
    auto state = std::make_shared<StoreState>();
    StandinService *svc = &service;

    service.route("GET", QStringLiteral("/api/v1/shop"), [state](StandinPanelRequest &r) {
        // Without a token account, every store endpoint answers with ret -1 and no message.
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        return StandinPanelReply::ok(state->shop);
    });

    service.route("GET", QStringLiteral("/api/v1/coupon"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // The code is fully decoded, so a percent-encoded coupon text compares equal to the
        // constants.
        const QString code = r.query.queryItemValue(QStringLiteral("shopcoupon"), QUrl::FullyDecoded);
        bool ok = false;
        const qint64 planId = r.query.queryItemValue(QStringLiteral("shopid")).toLongLong(&ok);
        // Here the coupon check is given the query's shop id itself, not the item's group plan.
        if (!ok || state->findItem(planId).is_null())
            return StandinPanelReply::fail(QStringLiteral("商品不存在"));
        const auto [value, refusal] = StoreState::coupon(code, planId);
        if (!value)
            return StandinPanelReply::fail(refusal);
        Json data = Json::object();
        // As the panel writes it: a number of yuan, whole or not.
        if (*value % 100 == 0)
            data["coupon_price"] = *value / 100;
        else
            data["coupon_price"] = double(*value) / 100;
        data["code"] = code.toStdString();
        return okBody(Json{{"msg", "优惠码可用"}, {"data", data}});
    });

    // Needs no account. The links and icons are built from panelBaseUrl, so they point at this
    // instance.
    service.route("GET", QStringLiteral("/api/v1/getconfig"), [svc](StandinPanelRequest &) {
        const QString base = svc->panelBaseUrl();
        Json community = Json::array();
        community.push_back(Json{{"title", "Telegram 频道"},
                                 {"subtitle", "最新公告与节点状态"},
                                 {"url", "https://t.me/orvex_notice"},
                                 {"icon", "telegram"}});
        community.push_back(Json{{"title", "用户交流群"},
                                 {"subtitle", "和其他用户一起讨论"},
                                 {"url", "https://t.me/orvex_group"},
                                 {"icon", "static/icons/group.png"}});
        community.push_back(Json{{"title", "官方网站"},
                                 {"subtitle", "使用教程与常见问题"},
                                 {"url", (base + QStringLiteral("/docs")).toStdString()},
                                 {"icon", (base + QStringLiteral("/static/icons/web.png")).toStdString()}});
        // This entry has no icon at all.
        community.push_back(
            Json{{"title", "邮件支持"}, {"subtitle", "support@orvex.test"}, {"url", "mailto:support@orvex.test"}});
        // Two the client must refuse: a link to a local program, and a
        // picture over plain http.
        community.push_back(Json{{"title", "本地工具"},
                                 {"subtitle", "指向本机程序的链接"},
                                 {"url", "file:///C:/Windows/System32/cmd.exe"},
                                 {"icon", "link"}});
        community.push_back(Json{{"title", "合作伙伴"},
                                 {"subtitle", "图标经由 http 提供"},
                                 {"url", "https://partner.orvex.test/"},
                                 {"icon", "http://icons.orvex.test/partner.png"}});
        Json config = Json::object();
        config["name"] = "Orvex";
        config["baseUrl"] = base.toStdString();
        config["enable_email_verify"] = true;
        config["payment"] = Json{{"alipay", "EPay"}, {"wechat", "EPay"}};
        config["community"] = community;
        return StandinPanelReply::ok(Json{{"ret", 1}, {"config", config}});
    });

    // Balance: a shop item (with an optional coupon and the price the client
    // shows), or an order still waiting for its money.
    service.route("POST", QStringLiteral("/api/v1/bob/payment/wallet"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // A balance that cannot be parsed counts as 0 fen.
        const std::int64_t money = YuanAmount::fromText(r.account->money).value_or(YuanAmount()).fen();
        if (const std::optional<QString> orderId = orderIdIn(r.body)) {
            Json *order = state->findOrder(*r.account, *orderId);
            if (!order || (*order)["status"] != "pending")
                return StandinPanelReply::fail(QStringLiteral("订单不存在或已支付"));
            // The seeded totals come in several text forms, so the amount is read through fenOf.
            // For example, "59.90" is 5990 fen.
            const std::int64_t total = fenOf((*order)["total"]);
            if (money < total)
                return StandinPanelReply::fail(QStringLiteral("余额不足，请先充值"));
            r.account->money = YuanAmount::fromFen(money - total).text();
            (*order)["status"] = "active";
            if (order->contains("shopid"))
                state->grant(*r.account, (*order)["shopid"].get<std::int64_t>());
            return okMsg(QStringLiteral("支付成功"));
        }
        const Json found = state->findItem(intIn(r.body, "shopid"));
        if (found.is_null())
            return StandinPanelReply::fail(QStringLiteral("商品不存在或已下架"));
        QString refusal;
        const std::int64_t price = chargeFor(found, r.body, &refusal);
        if (!refusal.isEmpty())
            return StandinPanelReply::fail(refusal);
        // The client's price is optional here. When present, it must be a number that matches the
        // computed fen. For example, item 21 with PRO20 needs a price of 5; sending 25 is refused.
        if (r.body.contains("price") && (!r.body["price"].is_number() || fenOf(r.body["price"]) != price))
            return StandinPanelReply::fail(QStringLiteral("价格已变动，请刷新后重试"));
        if (money < price)
            return StandinPanelReply::fail(QStringLiteral("余额不足，请先充值"));
        r.account->money = YuanAmount::fromFen(money - price).text();
        state->grant(*r.account, found["id"].get<std::int64_t>());
        Json order = state->newOrder(found, price, "active");
        order["id"] = state->nextOrderId++;
        Json &list = state->ordersOf(*r.account);
        // New orders go to the front, so /order lists the newest first.
        list.insert(list.begin(), order);
        return okMsg(QStringLiteral("购买成功，套餐已放入背包"));
    });

    // A payment page: for a shop item (the price must be what the panel
    // computes, coupon included) it makes a waiting order first; for an
    // order still waiting it gives that order's page again.
    service.route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [state, svc](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // The type is read only from an object body; anything else is treated as an empty type and
        // refused.
        const std::string type = r.body.is_object() ? r.body.value("type", std::string()) : std::string();
        if (type != "alipay" && type != "wechat")
            return StandinPanelReply::fail(QStringLiteral("该支付方式暂不可用"));
        QString orderId;
        if (const std::optional<QString> existing = orderIdIn(r.body)) {
            Json *order = state->findOrder(*r.account, *existing);
            if (!order || (*order)["status"] != "pending")
                return StandinPanelReply::fail(QStringLiteral("订单不存在或已支付"));
            orderId = *existing;
        } else {
            const Json found = state->findItem(intIn(r.body, "shopid"));
            if (found.is_null())
                return StandinPanelReply::fail(QStringLiteral("商品不存在或已下架"));
            // Unlike the balance route, a new online order must carry a numeric price.
            if (!r.body.contains("price") || !r.body["price"].is_number())
                return StandinPanelReply::fail(QStringLiteral("价格参数错误"));
            QString refusal;
            const std::int64_t price = chargeFor(found, r.body, &refusal);
            if (!refusal.isEmpty())
                return StandinPanelReply::fail(refusal);
            if (fenOf(r.body["price"]) != price)
                return StandinPanelReply::fail(QStringLiteral("价格已变动，请刷新后重试"));
            // The order stays pending until the cashier page confirms it. Its id comes from
            // nextTradeId, e.g. 880001.
            Json order = state->newOrder(found, price, "pending");
            orderId = QString::number(order["id"].get<std::int64_t>());
            Json &list = state->ordersOf(*r.account);
            list.insert(list.begin(), order);
        }
        const QString url =
            QStringLiteral("  %1/pay/%2?channel=%3  ").arg(svc->webBaseUrl(), orderId, QString::fromStdString(type));
        return okBody(Json{{"msg", "订单已创建"}, {"url", url.toStdString()}});
    });

    service.route("POST", QStringLiteral("/api/v1/bob/payment/topup"), [state, svc](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // The amount must be a number worth more than 0 fen.
        if (!r.body.is_object() || !r.body.contains("amount") || !r.body["amount"].is_number() ||
            fenOf(r.body["amount"]) <= 0)
            return StandinPanelReply::fail(QStringLiteral("充值金额无效"));
        const std::string type = r.body.value("type", std::string());
        if (type != "alipay" && type != "wechat")
            return StandinPanelReply::fail(QStringLiteral("该支付方式暂不可用"));
        const std::int64_t fen = fenOf(r.body["amount"]);
        const qint64 id = state->nextTradeId++;
        Json &list = state->ordersOf(*r.account);
        // The `topup` marker, together with the missing `shopid`, makes confirmation raise the
        // balance instead of granting an item.
        list.insert(list.begin(), Json{{"id", id},
                                       {"shop", "余额充值"},
                                       {"total", yuanText(fen)},
                                       {"status", "pending"},
                                       {"datetime", nowText().toStdString()},
                                       {"topup", true}});
        // Example: 30 yuan by wechat gives "<web base>/pay/880002?channel=wechat&topup=" followed
        // by YuanAmount's text for 3000 fen.
        const QString url = QStringLiteral("%1/pay/%2?channel=%3&topup=%4")
                                .arg(svc->webBaseUrl())
                                .arg(id)
                                .arg(QString::fromStdString(type), YuanAmount::fromFen(fen).text());
        return okBody(Json{{"url", url.toStdString()}});
    });

    service.route("GET", QStringLiteral("/api/v1/order"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // Only what the panel shows of an order.
        Json shown = Json::array();
        for (const Json &o : state->ordersOf(*r.account)) {
            Json entry = o;
            // These are the store's own markers and are kept out of what the panel shows.
            entry.erase("shopid");
            entry.erase("topup");
            shown.push_back(entry);
        }
        return okBody(Json{{"data", shown}});
    });

    service.route("POST", QStringLiteral("/api/v1/backpack/activate"), [](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        Json &bp = r.account->backpack;
        // A backpack without `can_switch` counts as switchable.
        if (!bp.value("can_switch", true))
            return StandinPanelReply::fail(QStringLiteral("切换过于频繁，请于 %1 后再试")
                                               .arg(QString::fromStdString(bp.value("next_switch", std::string()))));
        // A missing or non-integer bought_id becomes -1 and matches no standby entry.
        const std::int64_t id = intIn(r.body, "bought_id");
        Json &standby = bp["standby"];
        for (auto it = standby.begin(); it != standby.end(); ++it) {
            if ((*it)["id"] != id)
                continue;
            Json chosen = *it;
            // The loop returns right after this erase, so the invalidated iterator is never
            // advanced. The plan that was active goes to the end of the standby list.
            standby.erase(it);
            if (bp.contains("active") && !bp["active"].is_null())
                standby.push_back(bp["active"]);
            // The account takes on the plan switched to.
            const std::int64_t traffic = chosen.value("plan_traffic", std::int64_t(0));
            const std::int64_t days = chosen.value("plan_days", std::int64_t(0));
            // The new term counts from now. A missing `plan_days` or `plan_traffic` gives 0 days
            // or 0 bytes.
            const QDateTime expires = QDateTime::currentDateTime().addDays(days);
            chosen["class_expire"] = expires.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            chosen["remaining_days"] = days;
            chosen["transfer_enable"] = traffic;
            chosen["used_traffic"] = 0;
            r.account->transferEnable = traffic;
            r.account->u = r.account->d = 0;
            r.account->classExpire = QString::fromStdString(chosen["class_expire"].get<std::string>());
            r.account->planName = QString::fromStdString(chosen.value("shop_name", std::string()));
            bp["active"] = chosen;
            // After a switch, the next one is refused for one calendar month.
            bp["can_switch"] = false;
            bp["next_switch"] =
                QDateTime::currentDateTime().addMonths(1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            return okMsg(QStringLiteral("切换成功"));
        }
        return StandinPanelReply::fail(QStringLiteral("背包中没有该套餐"));
    });

    // The payment service's pages (plain HTTP, as the engine has none of the
    // tests' certificates): the cashier of one order with its "pay" button,
    // which marks the order paid (a top-up also raises the balance) and goes
    // on to the return page.
    service.webRoute(QStringLiteral("/pay/"), [state, svc](const StandinRequest &req) -> StandinReply {
        // Splits the path after "/pay/". For example, "/pay/880001/confirm" gives id "880001" and
        // action "confirm", while "/pay/880001" gives an empty action.
        QStringList parts = req.path.mid(5).split(QLatin1Char('/'));
        const QString orderId = parts.value(0);
        const QString action = parts.value(1);
        for (const StandinAccount &a : svc->accounts())
            state->ordersOf(a); // every account's list as the panel has it
        qint64 accountId = 0;
        Json *order = state->findAnyOrder(orderId, &accountId);
        if (!order)
            return page(QStringLiteral("收银台"), QStringLiteral("<h2>订单不存在</h2>"), 404);
        const QString shop =
            QString::fromStdString((*order)["shop"].is_string() ? (*order)["shop"].get<std::string>() : "");
        const QString total = YuanAmount::fromFen(fenOf((*order)["total"])).text();
        // The done page is served whatever the order's status, even if it was never paid.
        if (action == QLatin1String("done"))
            return page(
                QStringLiteral("支付完成"),
                QStringLiteral("<h2 id=\"done\">支付成功</h2><p>订单 %1 已支付，可以关闭此页面。</p>").arg(orderId));
        // Confirming needs a POST. A GET of /confirm falls through to the cashier or paid page
        // below.
        if (action == QLatin1String("confirm") && req.method == "POST") {
            // Only a pending order is changed, so a repeated confirm grants nothing and changes no
            // balance again. The redirect is sent in every case.
            if ((*order)["status"] == "pending") {
                (*order)["status"] = "active";
                for (StandinAccount &a : svc->accounts()) {
                    if (a.id != accountId)
                        continue;
                    if (order->value("topup", false)) {
                        const std::int64_t money = YuanAmount::fromText(a.money).value_or(YuanAmount()).fen();
                        // A top-up adds the order's own total, not an amount from the request.
                        a.money = YuanAmount::fromFen(money + fenOf((*order)["total"])).text();
                    } else if (order->contains("shopid")) {
                        state->grant(a, (*order)["shopid"].get<std::int64_t>());
                    }
                }
            }
            StandinReply r = StandinReply::bytes(QByteArray(), "text/plain", 303);
            r.header("Location", QStringLiteral("/pay/%1/done").arg(orderId).toUtf8());
            return r;
        }
        // Any status other than pending counts as paid, including the seeded order that has none.
        if ((*order)["status"] != "pending")
            return page(QStringLiteral("收银台"), QStringLiteral("<h2 id=\"paid\">该订单已支付</h2>"));
        // The shop text is HTML-escaped. The form posts to /confirm, which leads on to /done
        // through the 303.
        return page(QStringLiteral("收银台（演示）"),
                    QStringLiteral("<h2>收银台（演示）</h2><p>%1</p><p class=\"amount\" id=\"amount\">¥%2</p>"
                                   "<form method=\"post\" action=\"/pay/%3/confirm\">"
                                   "<button id=\"pay\" type=\"submit\">确认支付</button></form>"
                                   "<p>演示页面，不会产生真实扣款。</p>")
                        .arg(shop.toHtmlEscaped(), total, orderId));
    });
}
