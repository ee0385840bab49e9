/*
 * Builds SubscribeInfo from three JSON shapes and writes one of them back: a login reply's data
 * object, the panel's user-info reply, and the app's own cache. The login and panel readers share
 * fromUserFields for the panel's field names (class, class_expire, node_connector), and the panel
 * reader adds the online IP count and the subscription URL. The cache uses its own key names and
 * holds the expiry as seconds already. toCacheJson and fromCacheJson must keep the same keys for a
 * cached value to read back as the one written.
 */
#include "models/subscribe_info.h"

#include "models/panel_values.h"

namespace {

// An empty optional is written as JSON null, so the key is present in the cache either way.
Json optionalToJson(const std::optional<std::int64_t> &v) { return v ? Json(*v) : Json(nullptr); }

SubscribeInfo fromUserFields(const Json &user)
{
    SubscribeInfo s;
    s.planId = optionalInt(user, "class");
    // The panel sends the expiry as a date string, and panelDateSeconds turns it into Unix
    // seconds; expiredAt stays empty when it yields nothing.
    s.expiredAt = panelDateSeconds(optionalString(user, "class_expire"));
    s.u = jsonIntOr(user, "u", 0);
    s.d = jsonIntOr(user, "d", 0);
    s.transferEnable = jsonIntOr(user, "transfer_enable", 0);
    s.deviceLimit = jsonIntOr(user, "node_connector", 0);
    return s;
}

} // namespace

SubscribeInfo SubscribeInfo::fromLoginData(const Json &data)
{
    if (!data.is_object())
        throw JsonError("data: expected an object");
    // Login data carries the user fields at its top level, so aliveIp, subscribeUrl and resetDay
    // keep their defaults.
    return fromUserFields(data);
}

SubscribeInfo SubscribeInfo::fromPanel(const Json &info)
{
    const Json &user = jsonObject(info, "user");
    // subUrl is read from info itself, not from its user object; resetDay is never set on this
    // path.
    SubscribeInfo s = fromUserFields(user);
    s.aliveIp = jsonIntOr(user, "online_ip_count", 0);
    s.subscribeUrl = jsonStringOr(info, "subUrl", QString());
    return s;
}

Json SubscribeInfo::toCacheJson() const
{
    Json j = Json::object();
    j["plan_id"] = optionalToJson(planId);
    j["expired_at"] = optionalToJson(expiredAt);
    j["u"] = u;
    j["d"] = d;
    j["transfer_enable"] = transferEnable;
    j["device_limit"] = deviceLimit;
    j["alive_ip"] = aliveIp;
    j["subscribe_url"] = toJson(subscribeUrl);
    j["reset_day"] = optionalToJson(resetDay);
    return j;
}

SubscribeInfo SubscribeInfo::fromCacheJson(const Json &c)
{
    if (!c.is_object())
        throw JsonError("subscription cache: expected an object");
    SubscribeInfo s;
    s.planId = optionalInt(c, "plan_id");
    // expired_at is already in seconds here, unlike the panel's class_expire string, so it skips
    // panelDateSeconds.
    s.expiredAt = optionalInt(c, "expired_at");
    s.u = jsonIntOr(c, "u", 0);
    s.d = jsonIntOr(c, "d", 0);
    s.transferEnable = jsonIntOr(c, "transfer_enable", 0);
    s.deviceLimit = jsonIntOr(c, "device_limit", 0);
    s.aliveIp = jsonIntOr(c, "alive_ip", 0);
    s.subscribeUrl = jsonStringOr(c, "subscribe_url", QString());
    s.resetDay = optionalInt(c, "reset_day");
    return s;
}
