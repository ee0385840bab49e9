#pragma once

#include "platform/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>

// The subscription figures of the account: plan, expiry, traffic used and
// allowed (bytes), devices.
struct SubscribeInfo {
    std::optional<std::int64_t> planId;
    std::optional<std::int64_t> expiredAt;
    std::int64_t u = 0;
    std::int64_t d = 0;
    std::int64_t transferEnable = 0;
    std::int64_t deviceLimit = 0;
    std::int64_t aliveIp = 0;
    QString subscribeUrl;
    std::optional<std::int64_t> resetDay;

    // From the `data` object of a login reply.
    static SubscribeInfo fromLoginData(const Json &data);
    // From the `info` object of /getuserinfo (its `user` object and `subUrl`).
    static SubscribeInfo fromPanel(const Json &info);

    Json toCacheJson() const;
    static SubscribeInfo fromCacheJson(const Json &cache);

    bool operator==(const SubscribeInfo &) const = default;
};
