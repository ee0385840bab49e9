/*
 * Converts UserInfo between the panel's user object and the app's cache form. fromPanel maps the
 * panel's names (money, class, class_expire, enable, node_connector) onto the fields and leaves
 * the Telegram id and reminder flags at their defaults. The cache keeps each field under its own
 * key, with booleans as 1 or 0. fromCacheJson reads email, transfer_enable and uuid without a
 * default and every other field with one.
 */
#include "models/user_info.h"

#include "models/panel_values.h"

namespace {

// An empty optional is written as JSON null.
Json optionalToJson(const std::optional<std::int64_t> &v) { return v ? Json(*v) : Json(nullptr); }

// Cached flags are written as 1 or 0 and read back as "is it 1".
bool isOne(const Json &obj, const char *key)
{
    if (!hasKey(obj, key))
        return false;
    const Json &v = obj.at(key);
    // Anything that is not a number equal to 1, a string "1" included, reads as false.
    return v.is_number() && v == 1;
}

} // namespace

UserInfo UserInfo::fromPanel(const Json &user)
{
    if (!user.is_object())
        throw JsonError("user: expected an object");
    UserInfo u;
    u.id = optionalInt(user, "id");
    u.email = jsonStringOr(user, "email", QString());
    u.transferEnable = jsonIntOr(user, "transfer_enable", 0);
    u.expiredAt = panelDateSeconds(optionalString(user, "class_expire"));
    // money is a yuan value that fenFromYuanValue turns into fen; a missing key gives 0. The panel
    // path never sets a commission balance.
    u.balance = hasKey(user, "money") ? fenFromYuanValue(user.at("money")) : 0;
    u.commissionBalance = 0;
    u.planId = optionalInt(user, "class");
    // An empty or non-string class_name leaves planName as none rather than an empty string.
    if (hasKey(user, "class_name") && user.at("class_name").is_string()) {
        const QString name = toQString(user.at("class_name"));
        if (!name.isEmpty())
            u.planName = name;
    }
    u.deviceLimit = jsonIntOr(user, "node_connector", 0);
    // enable defaults to 1, so a missing key means not banned; only 0 means banned.
    u.banned = jsonIntOr(user, "enable", 1) == 0;
    u.uuid = jsonStringOr(user, "uuid", QString());
    return u;
}

Json UserInfo::toCacheJson() const
{
    Json j = Json::object();
    // id and plan_name are left out of the cache when empty, while expired_at, plan_id and
    // telegram_id are written as null.
    if (id)
        j["id"] = *id;
    j["email"] = toJson(email);
    j["transfer_enable"] = transferEnable;
    j["expired_at"] = optionalToJson(expiredAt);
    j["balance"] = balance;
    j["commission_balance"] = commissionBalance;
    j["plan_id"] = optionalToJson(planId);
    if (planName)
        j["plan_name"] = toJson(*planName);
    j["device_limit"] = deviceLimit;
    j["banned"] = banned ? 1 : 0;
    j["uuid"] = toJson(uuid);
    j["telegram_id"] = optionalToJson(telegramId);
    j["remind_expire"] = remindExpire ? 1 : 0;
    j["remind_traffic"] = remindTraffic ? 1 : 0;
    return j;
}

UserInfo UserInfo::fromCacheJson(const Json &c)
{
    if (!c.is_object())
        throw JsonError("user cache: expected an object");
    UserInfo u;
    u.id = optionalInt(c, "id");
    u.email = jsonString(c, "email");
    u.transferEnable = jsonInt(c, "transfer_enable");
    u.expiredAt = optionalInt(c, "expired_at");
    u.balance = jsonIntOr(c, "balance", 0);
    u.commissionBalance = jsonIntOr(c, "commission_balance", 0);
    u.planId = optionalInt(c, "plan_id");
    u.planName = optionalString(c, "plan_name");
    u.deviceLimit = jsonIntOr(c, "device_limit", 0);
    u.banned = isOne(c, "banned");
    u.uuid = jsonString(c, "uuid");
    u.telegramId = optionalInt(c, "telegram_id");
    u.remindExpire = isOne(c, "remind_expire");
    u.remindTraffic = isOne(c, "remind_traffic");
    return u;
}

UserInfo UserInfo::copyWith(std::optional<QString> newPlanName) const
{
    UserInfo copy = *this;
    // Only planName changes; passing none clears it.
    copy.planName = std::move(newPlanName);
    return copy;
}
