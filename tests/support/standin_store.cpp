#include "support/standin_store.h"

#include "panel/models/yuan_amount.h"
#include "support/standin_service.h"

#include <QDateTime>
#include <QMap>

#include <memory>

namespace {

const QString kWelcomeCoupon = QStringLiteral("WELCOME10");
const QString kHalfCoupon = QStringLiteral("SPRING7.5");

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
    });
    data["🧪 内测套餐"] = Json::array({item(31, "内测 · 月付", "0.01", 0, 10)});
    data["💎 旗舰套餐"] = Json::array({
        item(41, "旗舰 · 月付", "59.9", 1, 2048),
        item(42, "旗舰 · 年付", "599", 1),
        item(43, "旗舰 · 年付特惠", "549.5", 1),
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

struct StoreState {
    Json shop = shopReply();
    QMap<qint64, Json> orders; // account id -> `data` of /order
    qint64 nextOrderId = 6100;
    qint64 nextTradeId = 880001;

    // The active item with that shop id, or null.
    Json findItem(std::int64_t shopId) const
    {
        const Json &data = shop["shops"]["data"];
        for (auto it = data.begin(); it != data.end(); ++it)
            for (const Json &i : *it)
                if (i["id"].get<std::int64_t>() == shopId && i["status"].get<int>() == 1) {
                    Json found = i;
                    found["group"] = it.key();
                    return found;
                }
        return nullptr;
    }

    Json &ordersOf(const StandinAccount &a)
    {
        if (!orders.contains(a.id)) {
            Json list = Json::array();
            if (a.email == StandinService::demoEmail) {
                list.push_back(Json{{"id", 5012}, {"shop", "🚀 高级套餐 · 年付"}, {"total", "¥239.00"},
                                    {"status", "active"}, {"datetime", "2026-01-05 10:12:00"}});
                list.push_back(Json{{"id", "4821"}, {"shop", "🌙 基础套餐 · 月付"}, {"total", "15.00元"},
                                    {"status", "expired"}, {"datetime", "2025-11-02 21:30:15"}});
                list.push_back(Json{{"id", 4410}, {"shop", nullptr}, {"total", "9.90"},
                                    {"datetime", "2025-08-17T08:05:00"}});
            }
            orders.insert(a.id, list);
        }
        return orders[a.id];
    }
};

StandinPanelReply okBody(Json body)
{
    body["ret"] = 1;
    return StandinPanelReply::ok(std::move(body));
}

StandinPanelReply okMsg(const QString &msg)
{
    return StandinPanelReply::fail(msg, 1);
}

std::int64_t intIn(const Json &body, const char *key)
{
    if (!body.is_object() || !body.contains(key) || !body[key].is_number_integer())
        return -1;
    return body[key].get<std::int64_t>();
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

void installStandinStoreRoutes(StandinService &service)
{
    auto state = std::make_shared<StoreState>();
    StandinService *svc = &service;

    service.route("GET", QStringLiteral("/api/v1/shop"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        return StandinPanelReply::ok(state->shop);
    });

    service.route("GET", QStringLiteral("/api/v1/coupon"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        const QString code = r.query.queryItemValue(QStringLiteral("shopcoupon"), QUrl::FullyDecoded);
        bool ok = false;
        const qint64 shopId = r.query.queryItemValue(QStringLiteral("shopid")).toLongLong(&ok);
        if (!ok || state->findItem(shopId).is_null())
            return StandinPanelReply::fail(QStringLiteral("商品不存在"));
        Json data = Json::object();
        if (code == kWelcomeCoupon)
            data["coupon_price"] = 10;
        else if (code == kHalfCoupon)
            data["coupon_price"] = 7.5;
        else
            return StandinPanelReply::fail(QStringLiteral("优惠码无效或已过期"));
        data["code"] = code.toStdString();
        return okBody(Json{{"msg", "优惠码可用"}, {"data", data}});
    });

    service.route("GET", QStringLiteral("/api/v1/getconfig"), [svc](StandinPanelRequest &) {
        const QString base = svc->panelBaseUrl();
        Json community = Json::array();
        community.push_back(Json{{"title", "Telegram 频道"}, {"subtitle", "最新公告与节点状态"},
                                 {"url", "https://t.me/orvex_notice"}, {"icon", "telegram"}});
        community.push_back(Json{{"title", "用户交流群"}, {"subtitle", "和其他用户一起讨论"},
                                 {"url", "https://t.me/orvex_group"}, {"icon", "static/icons/group.png"}});
        community.push_back(Json{{"title", "官方网站"}, {"subtitle", "使用教程与常见问题"},
                                 {"url", (base + QStringLiteral("/docs")).toStdString()},
                                 {"icon", (base + QStringLiteral("/static/icons/web.png")).toStdString()}});
        community.push_back(Json{{"title", "邮件支持"}, {"subtitle", "support@orvex.test"},
                                 {"url", "mailto:support@orvex.test"}});
        // Two the client must refuse: a link to a local program, and a
        // picture over plain http.
        community.push_back(Json{{"title", "本地工具"}, {"subtitle", "指向本机程序的链接"},
                                 {"url", "file:///C:/Windows/System32/cmd.exe"}, {"icon", "link"}});
        community.push_back(Json{{"title", "合作伙伴"}, {"subtitle", "图标经由 http 提供"},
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

    service.route("POST", QStringLiteral("/api/v1/bob/payment/wallet"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        const Json found = state->findItem(intIn(r.body, "shopid"));
        if (found.is_null())
            return StandinPanelReply::fail(QStringLiteral("商品不存在或已下架"));
        const std::int64_t price = YuanAmount::fromJsonValue(found["price"]).fen();
        const std::int64_t money = YuanAmount::fromText(r.account->money).value_or(YuanAmount()).fen();
        if (money < price)
            return StandinPanelReply::fail(QStringLiteral("余额不足，请先充值"));
        r.account->money = YuanAmount::fromFen(money - price).text();
        const QString shop = QString::fromStdString(found["group"].get<std::string>() + " · " +
                                                    found["name"].get<std::string>());
        state->ordersOf(*r.account).insert(state->ordersOf(*r.account).begin(),
                                           Json{{"id", state->nextOrderId++}, {"shop", shop.toStdString()},
                                                {"total", YuanAmount::fromFen(price).text().toStdString()},
                                                {"status", "active"}, {"datetime", nowText().toStdString()}});
        return okMsg(QStringLiteral("购买成功，套餐已放入背包"));
    });

    service.route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [state, svc](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        const Json found = state->findItem(intIn(r.body, "shopid"));
        if (found.is_null())
            return StandinPanelReply::fail(QStringLiteral("商品不存在或已下架"));
        if (!r.body.contains("price") || !r.body["price"].is_number())
            return StandinPanelReply::fail(QStringLiteral("价格参数错误"));
        if (YuanAmount::fromJsonValue(r.body["price"]).fen() != YuanAmount::fromJsonValue(found["price"]).fen())
            return StandinPanelReply::fail(QStringLiteral("价格已变动，请刷新后重试"));
        const std::string type = r.body.value("type", std::string());
        if (type != "alipay" && type != "wechat")
            return StandinPanelReply::fail(QStringLiteral("该支付方式暂不可用"));
        const QString url = QStringLiteral("  %1/pay/%2?channel=%3  ")
                                .arg(svc->panelBaseUrl())
                                .arg(state->nextTradeId++)
                                .arg(QString::fromStdString(type));
        return okBody(Json{{"msg", "订单已创建"}, {"url", url.toStdString()}});
    });

    service.route("POST", QStringLiteral("/api/v1/bob/payment/topup"), [state, svc](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        if (!r.body.is_object() || !r.body.contains("amount") || !r.body["amount"].is_number() ||
            YuanAmount::fromJsonValue(r.body["amount"]).fen() <= 0)
            return StandinPanelReply::fail(QStringLiteral("充值金额无效"));
        const QString url = QStringLiteral("%1/pay/%2?topup=%3")
                                .arg(svc->panelBaseUrl())
                                .arg(state->nextTradeId++)
                                .arg(YuanAmount::fromJsonValue(r.body["amount"]).text());
        return okBody(Json{{"url", url.toStdString()}});
    });

    service.route("GET", QStringLiteral("/api/v1/order"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        return okBody(Json{{"data", state->ordersOf(*r.account)}});
    });

    service.route("POST", QStringLiteral("/api/v1/backpack/activate"), [](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        Json &bp = r.account->backpack;
        if (!bp.value("can_switch", true))
            return StandinPanelReply::fail(QStringLiteral("切换过于频繁，请于 %1 后再试")
                                               .arg(QString::fromStdString(bp.value("next_switch", std::string()))));
        const std::int64_t id = intIn(r.body, "bought_id");
        Json &standby = bp["standby"];
        for (auto it = standby.begin(); it != standby.end(); ++it) {
            if ((*it)["id"] != id)
                continue;
            Json chosen = *it;
            standby.erase(it);
            if (bp.contains("active") && !bp["active"].is_null())
                standby.push_back(bp["active"]);
            bp["active"] = chosen;
            bp["can_switch"] = false;
            bp["next_switch"] = QDateTime::currentDateTime().addDays(7).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            return okMsg(QStringLiteral("切换成功"));
        }
        return StandinPanelReply::fail(QStringLiteral("背包中没有该套餐"));
    });
}
