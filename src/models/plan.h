#pragma once

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Billing periods in the order the store walks them. Only the first five
// (monthly to twoYearly) ever carry a price on a Plan.
enum class SubscriptionPeriod : int {
    monthly = 0,
    quarterly,
    halfYearly,
    yearly,
    twoYearly,
    threeYearly,
    onetime,
    reset,
};

struct SubscriptionPeriods {
    static constexpr int count = 8;
    static const std::array<SubscriptionPeriod, count> &all();
    static int index(SubscriptionPeriod p) { return int(p); }
    // "month_price" ... "reset_price"
    static QString key(SubscriptionPeriod p);
    // "月付" ... "流量重置"
    static QString label(SubscriptionPeriod p);
    // The value's name, "monthly" ... "reset": the second half of a trade number.
    static QString name(SubscriptionPeriod p);
    static std::optional<SubscriptionPeriod> fromName(const QString &name);
    static std::optional<SubscriptionPeriod> fromIndex(int index);
    // Months the store counts for a period (one-time and reset count 0).
    static int months(SubscriptionPeriod p);
};

// One purchasable plan: a group of the panel's shop items.
struct Plan {
    std::int64_t id = 0;
    QString name;
    std::int64_t transferEnable = 0; // bytes
    int sort = 0;
    QString content; // JSON text of the feature list
    int deviceLimit = 0;
    std::optional<std::int64_t> monthPrice; // fen
    std::optional<std::int64_t> quarterPrice;
    std::optional<std::int64_t> halfYearPrice;
    std::optional<std::int64_t> yearPrice;
    std::optional<std::int64_t> twoYearPrice;

    // The price in fen of a period; none for a period without an item and
    // always none for threeYearly, onetime and reset.
    std::optional<std::int64_t> priceOf(SubscriptionPeriod period) const;
    void setPrice(SubscriptionPeriod period, std::int64_t fen);
};
