#pragma once

#include "platform/json/json.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One plan bought earlier, kept in the account's backpack.
struct BackpackItem {
    std::int64_t id = 0;
    QString shopName = QStringLiteral("未知套餐");
    std::int64_t planDays = 0;
    std::int64_t planTraffic = 0;
    QString datetime;
    std::optional<QString> classExpire;
    std::optional<std::int64_t> remainingDays;
    std::optional<std::int64_t> transferEnable;
    std::optional<std::int64_t> usedTraffic;

    static BackpackItem fromJson(const Json &item);
};

// The active plan, the stored ones, and whether a switch is allowed now.
struct BackpackResult {
    std::optional<BackpackItem> active;
    QList<BackpackItem> standby;
    bool canSwitch = true;
    std::optional<QString> nextSwitch;

    // From the reply object of /backpack (after the envelope check).
    static BackpackResult fromJson(const Json &reply);
};
