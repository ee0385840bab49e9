// Store operations: plans and their billing periods, coupons, payment
// methods, trade numbers, checkout, top-up, orders and the backpack switch.

#include "panel/adapters/quib_adapter.h"

#include "models/panel_values.h"
#include "panel/adapters/quib_reply.h"
#include "platform/logging/log_categories.h"

#include <QRegularExpression>

#include <limits>

namespace {

// Any JSON value's text form: a text as it is, anything else as JSON.
QString textForm(const Json &v) { return v.is_string() ? toQString(v) : QString::fromStdString(v.dump()); }

// A number (integer or real) or absent; a text or anything else is refused.
YuanAmount numberOr0(const Json &obj, const char *key)
{
    // Absent and null both give a default YuanAmount, so a missing coupon price reads as an empty
    // amount, not an error.
    if (!hasKey(obj, key) || obj.at(key).is_null())
        return {};
    // A number sent as text, such as "5", throws here rather than being parsed; readPanelReply
    // reports it as a malformed reply.
    if (!obj.at(key).is_number())
        throw JsonError(std::string("field '") + key + "': expected a number, got " + jsonKindName(obj.at(key)));
    return YuanAmount::fromJsonValue(obj.at(key));
}

// Text when present; another kind is refused.
QString linkOf(const Json &reply, const char *key) { return optionalString(reply, key).value_or(QString()); }

} // namespace

// The name is lowercased and tested against markers in a fixed order, and the first match wins, so
// order matters: "36个月" also contains "6个月", and "三年" also contains "年". Only when no marker
// matches does the item's position decide.
SubscriptionPeriod QuibAdapter::_detectPeriod(const QString &itemName, int index)
{
    const QString n = itemName.toLower();
    auto has = [&](const char *s) { return n.contains(QString::fromUtf8(s)); };
    // Before the rules below, which read "三年" as a year and "36个月" as half a year.
    if (has("三年") || has("36个月"))
        return SubscriptionPeriod::threeYearly;
    if (has("两年") || has("24个月"))
        return SubscriptionPeriod::twoYearly;
    if (has("半年") || has("6个月"))
        return SubscriptionPeriod::halfYearly;
    // "年付" is yearly here. "一年半" contains "半", so it is skipped here, matches nothing below and
    // falls to the position.
    if (has("年") && !has("半") && !has("月"))
        return SubscriptionPeriod::yearly;
    if (has("12个月"))
        return SubscriptionPeriod::yearly;
    if (has("季") || has("3个月"))
        return SubscriptionPeriod::quarterly;
    if (has("月"))
        return SubscriptionPeriod::monthly;
    // The fallback is the item's index in the plan's full list, inactive items included: an
    // unnamed third item (index 2) is half-yearly, and index 5 or later is one-time.
    switch (index) {
    case 0: return SubscriptionPeriod::monthly;
    case 1: return SubscriptionPeriod::quarterly;
    case 2: return SubscriptionPeriod::halfYearly;
    case 3: return SubscriptionPeriod::yearly;
    case 4: return SubscriptionPeriod::twoYearly;
    default: return SubscriptionPeriod::onetime;
    }
}

// Only digits and dots survive, so "¥12.50元" becomes "12.50" and then 1250 fen; any text fromText
// cannot read gives 0.
std::int64_t QuibAdapter::_parsePriceFen(const QString &text)
{
    QString kept;
    for (QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            kept.append(c);
    const auto amount = YuanAmount::fromText(kept);
    return amount ? amount->fen() : 0;
}

// A date panelDateSeconds cannot read becomes 0.
std::int64_t QuibAdapter::_parseDatetime(const QString &text) { return panelDateSeconds(text).value_or(0); }

QCoro::Task<QList<Plan>> QuibAdapter::getPlans()
{
    const Json reply = co_await _userReply("GET", QStringLiteral("/api/v1/shop"));
    co_return readPanelReply([&] { return _readPlans(reply); });
}

// Each entry of shops.keys is one plan. desc[i] holds its feature lines, and data[key] holds its
// shop items, one per billing period. Every active item adds its shop id and price under its
// period to shopIdsByPlan and pricesByPlan, which checkout later reads.
QList<Plan> QuibAdapter::_readPlans(const Json &reply)
{
    _assertRet(reply);
    const Json &shops = jsonObject(reply, "shops");
    const Json &keys = jsonArrayOr(shops, "keys");
    const Json &desc = jsonArrayOr(shops, "desc");
    const Json &data = jsonObjectOr(shops, "data");
    // Rebuilt on every listing, so checkout only finds plans and periods from the latest getPlans;
    // anything else gets the "expired" message there.
    shopIdsByPlan.clear();
    pricesByPlan.clear();

    QList<Plan> plans;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].is_string())
            throw JsonError("shops.keys: expected texts");
        const std::string key = keys[i].get<std::string>();
        QStringList lines;
        // desc may be shorter than keys or hold null; such a plan simply has no feature lines.
        if (i < desc.size() && !desc[i].is_null()) {
            if (!desc[i].is_array())
                throw JsonError("shops.desc: expected lists of texts");
            for (const Json &line : desc[i]) {
                if (!line.is_string())
                    throw JsonError("shops.desc: expected lists of texts");
                lines << toQString(line);
            }
        }
        const Json &items = jsonArrayOr(data, key.c_str());
        // A key with no items yields no plan at all.
        if (items.empty())
            continue;
        if (!items[0].is_object())
            throw JsonError("shop item: expected an object");
        // The plan id is the first item's id, even when that item is inactive.
        const std::int64_t planId = jsonInt(items[0], "id");

        Plan plan;
        plan.id = planId;
        plan.name = QString::fromStdString(key);
        // The position among all keys, skipped ones included, so sort values may have gaps.
        plan.sort = int(i);
        QMap<int, std::int64_t> shopIds;
        QMap<int, YuanAmount> prices;
        bool anyActive = false;
        for (std::size_t j = 0; j < items.size(); ++j) {
            const Json &item = items[j];
            if (!item.is_object())
                throw JsonError("shop item: expected an object");
            // A missing status counts as inactive; such items add no period and no price.
            if (jsonIntOr(item, "status", 0) != 1)
                continue;
            anyActive = true;
            const std::int64_t shopId = jsonInt(item, "id");
            // Unlike coupon prices, the kind is not checked here; fromJsonValue decides what it
            // accepts.
            const YuanAmount yuan = hasKey(item, "price") ? YuanAmount::fromJsonValue(item.at("price")) : YuanAmount();
            const QString itemName = jsonStringOr(item, "name", QString());
            const SubscriptionPeriod period = _detectPeriod(itemName, int(j));
            if (period == SubscriptionPeriod::threeYearly) {
                // No screen sells three years; kept out so that it is never
                // charged under another period's name.
                qCDebug(lcStore).noquote() << QStringLiteral("[store] shop item %1 (%2) is a three-year item, left out")
                                                  .arg(shopId)
                                                  .arg(itemName);
                continue;
            }
            // QMap::insert replaces, so when two items map to the same period, the later item's
            // shop id and price win.
            shopIds.insert(int(period), shopId);
            prices.insert(int(period), yuan);
            plan.setPrice(period, yuan.fen());
            // Transfer and device limit come only from the item at index 0, and only when it is
            // active, since inactive items were skipped above.
            if (j == 0) {
                if (hasKey(item, "content") && item.at("content").is_object()) {
                    const Json &content = item.at("content");
                    bool ok = false;
                    // The quota is in GiB and may be a number or a text, read through textForm.
                    // "100" gives 100 × 2^30 = 107374182400 bytes, while a real such as 1.5 fails
                    // toLongLong and gives 0.
                    const qint64 gib =
                        hasKey(content, "bandwidth") ? textForm(content.at("bandwidth")).toLongLong(&ok) : 0;
                    // A quota too large for a byte count reads as none, like
                    // one that is no number.
                    constexpr qint64 maxGib = std::numeric_limits<qint64>::max() >> 30;
                    // Staying within ±(max >> 30) keeps the shift-multiply below the qint64 limit.
                    plan.transferEnable = ok && gib <= maxGib && gib >= -maxGib ? gib * (std::int64_t(1) << 30) : 0;
                }
                // Static, so the pattern is compiled only once.
                static const QRegularExpression digits(QStringLiteral("[0-9]+"));
                // The first line mentioning "设备" supplies the limit as its first run of digits, so
                // "最多5台设备" gives 5; the loop stops at that line even when it holds no digits.
                for (const QString &line : lines) {
                    if (!line.contains(QStringLiteral("设备")))
                        continue;
                    const QRegularExpressionMatch m = digits.match(line);
                    if (m.hasMatch())
                        plan.deviceLimit = m.captured(0).toInt();
                    break;
                }
            }
        }
        // A plan whose items are all inactive is dropped and kept out of both maps.
        if (!anyActive)
            continue;
        shopIdsByPlan.insert(planId, shopIds);
        pricesByPlan.insert(planId, prices);

        // Each feature line becomes {"feature": line, "support": true}; the array is stored in
        // content as JSON text.
        Json features = Json::array();
        for (const QString &line : lines) {
            Json f = Json::object();
            f["feature"] = toJson(line);
            f["support"] = true;
            features.push_back(std::move(f));
        }
        plan.content = QString::fromUtf8(dumpJson(features));
        plans << plan;
    }
    return plans;
}

QCoro::Task<Coupon> QuibAdapter::checkCoupon(QString code, std::int64_t planId)
{
    // A named list: gcc cannot build a braced one inside the awaited call.
    QueryItems query;
    // The plan id travels as the "shopid" parameter.
    query.append({QStringLiteral("shopcoupon"), code});
    query.append({QStringLiteral("shopid"), QString::number(planId)});
    const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/coupon"), std::nullopt, query);
    co_return readPanelReply([&] {
        const Json &data = jsonObjectOr(reply, "data");
        Coupon c;
        c.code = code;
        // Every coupon from this panel is typed 1, and its value is the panel's "coupon_price" in
        // fen.
        c.type = 1;
        c.value = numberOr0(data, "coupon_price").fen();
        // Stored only after the price was read, so a refused or malformed check leaves no entry;
        // createOrder relies on this cache.
        checkedCoupons.insert({planId, code}, c);
        return c;
    });
}

QCoro::Task<QList<PaymentMethod>> QuibAdapter::getPaymentMethods()
{
    const HttpResponse response = co_await _panelClient.get(_url(QStringLiteral("/api/v1/getconfig")));
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] {
        const Json &payment = jsonObjectOr(jsonObjectOr(reply, "config"), "payment");
        // Wallet is always first with id 0. Alipay (1) and WeChat (2) are added only when the
        // config gives non-empty text, and these ids are the methodId values checkout expects.
        QList<PaymentMethod> methods{{0, QStringLiteral("余额支付"), QStringLiteral("wallet")}};
        const QString alipay = jsonStringOr(payment, "alipay", QString());
        if (!alipay.isEmpty())
            methods << PaymentMethod{1, QStringLiteral("支付宝"), alipay};
        const QString wechat = jsonStringOr(payment, "wechat", QString());
        if (!wechat.isEmpty())
            methods << PaymentMethod{2, QStringLiteral("微信支付"), wechat};
        return methods;
    });
}

QCoro::Task<QString> QuibAdapter::createOrder(CreateOrderParams params)
{
    // Nothing is sent to the panel: the trade number is just "<planId>:<period name>", which
    // checkout splits again.
    const QString trade = QString::number(params.planId) + QLatin1Char(':') + SubscriptionPeriods::name(params.period);
    if (!params.couponCode) {
        // Clears a coupon left from an earlier order of the same plan and period, so it is not
        // applied now.
        couponsByTrade.remove(trade);
        co_return trade;
    }
    // The coupon is paid with as the panel valued it; a code not checked in
    // this run is checked now (and refused with the panel's message).
    const QPair<std::int64_t, QString> key{params.planId, *params.couponCode};
    // checkCoupon throws when the panel refuses the code, so the insert below is never reached
    // with an unchecked code.
    if (!checkedCoupons.contains(key))
        co_await checkCoupon(*params.couponCode, params.planId);
    couponsByTrade.insert(trade, checkedCoupons.value(key));
    co_return trade;
}

QCoro::Task<PayResult> QuibAdapter::checkout(QString tradeNo, int methodId)
{
    // A trade number of createOrder names a shop item by plan and period; any
    // other is an order of the order list, which is paid as that order (its
    // id is never taken for a shop item).
    Json body = Json::object();
    std::optional<Coupon> coupon;
    YuanAmount price;
    // A colon marks a createOrder trade number; anything else is an order id from the order list.
    if (tradeNo.contains(QLatin1Char(':'))) {
        bool ok = false;
        const qsizetype colon = tradeNo.indexOf(QLatin1Char(':'));
        const std::int64_t planId = tradeNo.left(colon).toLongLong(&ok);
        if (!ok)
            throw PanelException(QStringLiteral("订单号无效"));
        // A period name that fromName cannot read falls back to monthly, which must then exist for
        // this plan.
        const SubscriptionPeriod period = SubscriptionPeriods::fromName(tradeNo.section(QLatin1Char(':'), 1, 1))
                                              .value_or(SubscriptionPeriod::monthly);
        // These maps come from the last getPlans call, so checkout needs the store listed first in
        // this run.
        const auto ids = shopIdsByPlan.constFind(planId);
        if (ids == shopIdsByPlan.constEnd() || !ids->contains(int(period)))
            throw PanelException(QStringLiteral("商品信息已过期，请退出商店页重新进入"));
        body["shopid"] = ids->value(int(period));
        // A period without a stored price gives a default amount.
        price = pricesByPlan.value(planId).value(int(period));
        // For example, a 1000-fen price with a 1500-fen coupon is charged 0; coupon->value is in
        // fen, as checkCoupon stored it.
        if (couponsByTrade.contains(tradeNo)) {
            coupon = couponsByTrade.value(tradeNo);
            // The amount the screens show: the price less the coupon, never below 0.
            price = YuanAmount::fromFen(std::max<std::int64_t>(0, price.fen() - coupon->value));
        }
    } else {
        const QString orderId = tradeNo.trimmed();
        if (orderId.isEmpty())
            throw PanelException(QStringLiteral("订单号无效"));
        bool numeric = false;
        // A numeric id goes as a JSON number and anything else as text: "42" becomes 42, "A42"
        // stays "A42".
        const std::int64_t id = orderId.toLongLong(&numeric);
        body["orderid"] = numeric ? Json(id) : toJson(orderId);
    }

    // For the wallet, price and coupon are sent only when there is a coupon; otherwise the body
    // holds just shopid or orderid.
    if (methodId == 0) {
        if (coupon) {
            body["shopcoupon"] = toJson(coupon->code);
            body["price"] = price.toJson();
        }
        const Json reply = co_await _userCall("POST", QStringLiteral("/api/v1/bob/payment/wallet"), body);
        co_return readPanelReply([&] {
            return PayResult{-1, optionalString(reply, "msg").value_or(QStringLiteral("购买成功"))};
        });
    }
    // A methodId other than 1 or 2 is sent as "default".
    const char *channel = methodId == 1 ? "alipay" : methodId == 2 ? "wechat" : "default";
    body["type"] = channel;
    // Only shop items carry a price; existing orders are paid by id alone.
    if (body.contains("shopid"))
        body["price"] = price.toJson();
    if (coupon)
        body["shopcoupon"] = toJson(coupon->code);
    const Json reply = co_await _userCall("POST", QStringLiteral("/api/v1/bob/payment/purchase"), body);
    co_return readPanelReply([&] {
        const std::optional<QString> url = optionalString(reply, "url");
        const std::optional<QString> data = optionalString(reply, "data");
        // "url" is preferred over "data". Only a link starting with "http" is returned with code 1
        // for the caller to open; anything else yields -1 with the panel's message or a fixed
        // text.
        const QString link = url.value_or(data.value_or(QString())).trimmed();
        if (link.startsWith(QLatin1String("http")))
            return PayResult{1, link};
        return PayResult{-1, optionalString(reply, "msg").value_or(QStringLiteral("支付成功"))};
    });
}

QCoro::Task<PayResult> QuibAdapter::topup(QString type, YuanAmount amount)
{
    Json body = Json::object();
    body["amount"] = amount.toJson();
    body["type"] = toJson(type);
    const Json reply = co_await _userCall("POST", QStringLiteral("/api/v1/bob/payment/topup"), body);
    co_return readPanelReply([&] {
        // linkOf gives an empty text when "url" is absent, which then fails the "http" test and
        // yields the message result.
        const QString link = linkOf(reply, "url").trimmed();
        if (link.startsWith(QLatin1String("http")))
            return PayResult{1, link};
        return PayResult{-1, optionalString(reply, "msg").value_or(QStringLiteral("充值请求已发送"))};
    });
}

QCoro::Task<QList<Order>> QuibAdapter::getOrders()
{
    const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/order"));
    co_return readPanelReply([&] {
        QList<Order> orders;
        for (const Json &e : jsonArrayOr(reply, "data")) {
            if (!e.is_object())
                throw JsonError("order: expected an object");
            Order o;
            // The id is kept as text for checkout: a number 42 becomes "42", and a missing id
            // becomes the literal text "null".
            o.id = hasKey(e, "id") ? textForm(e.at("id")) : QStringLiteral("null");
            o.planId = std::nullopt;
            o.shop = optionalString(e, "shop");
            o.period = QStringLiteral("一次性");
            // The total arrives as text such as "¥12.00" and becomes 1200 fen; a missing total is
            // read as "0".
            o.total = _parsePriceFen(jsonStringOr(e, "total", QStringLiteral("0")));
            // "pending": an order made by a payment request and not paid yet.
            const QString status = jsonStringOr(e, "status", QStringLiteral("active"));
            // "expired" maps to cancelled and "pending" to pending; anything else, including the
            // default "active" used when status is missing, counts as paid.
            o.status = status == QLatin1String("expired")   ? int(OrderStatus::cancelled)
                       : status == QLatin1String("pending") ? int(OrderStatus::pending)
                                                            : int(OrderStatus::paid);
            o.createdAt = _parseDatetime(jsonStringOr(e, "datetime", QString()));
            orders << o;
        }
        return orders;
    });
}

QCoro::Task<OrderStatus> QuibAdapter::checkOrderStatus(QString orderId)
{
    try {
        // The whole order list is fetched, and the order is found by comparing textForm of each
        // id, so a numeric id 42 matches the text "42".
        const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/order"));
        co_return readPanelReply([&] {
            for (const Json &e : jsonArrayOr(reply, "data")) {
                if (!e.is_object())
                    throw JsonError("order: expected an object");
                if (!hasKey(e, "id") || textForm(e.at("id")) != orderId)
                    continue;
                // Only "active" is paid; any other status is reported as pending.
                return jsonStringOr(e, "status", QString()) == QLatin1String("active") ? OrderStatus::paid
                                                                                       : OrderStatus::pending;
            }
            // An order missing from the list is reported as pending.
            return OrderStatus::pending;
        });
    } catch (const std::exception &) {
        // Unknown counts as not paid yet; the caller asks again.
    }
    co_return OrderStatus::pending;
}

QCoro::Task<void> QuibAdapter::activateBackpack(std::int64_t boughtId)
{
    Json body = Json::object();
    body["bought_id"] = boughtId;
    co_await _userCall("POST", QStringLiteral("/api/v1/backpack/activate"), body);
}

QCoro::Task<void> QuibAdapter::cancelOrder(QString orderId)
{
    // The panel offers no request that cancels an order; say so rather than
    // pretend it worked.
    Q_UNUSED(orderId);
    throw UnsupportedOperationException(QStringLiteral("暂不支持取消订单，未支付的订单会自动失效"));
    co_return;
}
