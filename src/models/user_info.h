#pragma once

#include "platform/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>

// The account as the panel describes it. Money is in fen, traffic in bytes,
// times in Unix seconds.
struct UserInfo {
    std::optional<std::int64_t> id;
    QString email;
    std::int64_t transferEnable = 0;
    std::optional<std::int64_t> expiredAt;
    std::int64_t balance = 0;
    std::int64_t commissionBalance = 0;
    std::optional<std::int64_t> planId;
    std::optional<QString> planName;
    std::int64_t deviceLimit = 0;
    bool banned = false;
    QString uuid;
    std::optional<std::int64_t> telegramId;
    bool remindExpire = false;
    bool remindTraffic = false;

    // From the panel's `info.user` object. Throws JsonError on a field of the
    // wrong kind.
    static UserInfo fromPanel(const Json &user);
    // The login storage's cache form and its reader (throws when unreadable).
    Json toCacheJson() const;
    static UserInfo fromCacheJson(const Json &cache);

    UserInfo copyWith(std::optional<QString> newPlanName) const;

    bool operator==(const UserInfo &) const = default;
};
