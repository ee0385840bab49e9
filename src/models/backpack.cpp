/*
 * Reads a /backpack reply into the active plan, the stored plans and the switch state. Most fields
 * go through JSON helpers with the fallbacks written here, such as "未知套餐" for the shop name. A
 * non-object reply or item throws JsonError.
 */
#include "models/backpack.h"

#include "models/panel_values.h"

BackpackItem BackpackItem::fromJson(const Json &item)
{
    if (!item.is_object())
        throw JsonError("backpack item: expected an object");
    BackpackItem b;
    b.id = jsonIntOr(item, "id", 0);
    b.shopName = jsonStringOr(item, "shop_name", QStringLiteral("未知套餐"));
    b.planDays = jsonIntOr(item, "plan_days", 0);
    b.planTraffic = jsonIntOr(item, "plan_traffic", 0);
    b.datetime = jsonStringOr(item, "datetime", QString());
    b.classExpire = optionalString(item, "class_expire");
    b.remainingDays = optionalInt(item, "remaining_days");
    b.transferEnable = optionalInt(item, "transfer_enable");
    b.usedTraffic = optionalInt(item, "used_traffic");
    return b;
}

BackpackResult BackpackResult::fromJson(const Json &reply)
{
    if (!reply.is_object())
        throw JsonError("backpack: expected an object");
    BackpackResult r;
    // An absent or null active entry leaves active empty instead of failing.
    if (hasKey(reply, "active") && !reply.at("active").is_null())
        r.active = BackpackItem::fromJson(reply.at("active"));
    // Each standby entry goes through BackpackItem::fromJson, so one non-object entry fails the
    // whole reply.
    for (const Json &item : jsonArrayOr(reply, "standby"))
        r.standby << BackpackItem::fromJson(item);
    // The fallback of true means switching counts as allowed when the reply is silent.
    r.canSwitch = jsonBoolOr(reply, "can_switch", true);
    r.nextSwitch = optionalString(reply, "next_switch");
    return r;
}
