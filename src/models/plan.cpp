/*
 * Provides lookup tables for SubscriptionPeriod and the price slots of Plan. all() fixes the order
 * of the eight periods. key, label, name and months map a period to its price key, display text,
 * name and month count, while fromName and fromIndex map text and position back to a period.
 * priceOf and setPrice route a period to one of the five optional price fields, so the other three
 * periods never hold a price.
 */
#include "models/plan.h"

const std::array<SubscriptionPeriod, SubscriptionPeriods::count> &SubscriptionPeriods::all()
{
    // Listed in enum-value order, so all()[i] is the period whose int value is i. This keeps
    // fromIndex and index() inverse to each other.
    static const std::array<SubscriptionPeriod, count> periods = {
        SubscriptionPeriod::monthly, SubscriptionPeriod::quarterly, SubscriptionPeriod::halfYearly,
        SubscriptionPeriod::yearly,  SubscriptionPeriod::twoYearly, SubscriptionPeriod::threeYearly,
        SubscriptionPeriod::onetime, SubscriptionPeriod::reset,
    };
    return periods;
}

QString SubscriptionPeriods::key(SubscriptionPeriod p)
{
    switch (p) {
    case SubscriptionPeriod::monthly: return QStringLiteral("month_price");
    case SubscriptionPeriod::quarterly: return QStringLiteral("quarter_price");
    case SubscriptionPeriod::halfYearly: return QStringLiteral("half_year_price");
    case SubscriptionPeriod::yearly: return QStringLiteral("year_price");
    case SubscriptionPeriod::twoYearly: return QStringLiteral("two_year_price");
    case SubscriptionPeriod::threeYearly: return QStringLiteral("three_year_price");
    case SubscriptionPeriod::onetime: return QStringLiteral("onetime_price");
    case SubscriptionPeriod::reset: return QStringLiteral("reset_price");
    }
    // Reached only for a value outside the enum; callers get an empty key.
    return {};
}

QString SubscriptionPeriods::label(SubscriptionPeriod p)
{
    switch (p) {
    case SubscriptionPeriod::monthly: return QStringLiteral("月付");
    case SubscriptionPeriod::quarterly: return QStringLiteral("季付");
    case SubscriptionPeriod::halfYearly: return QStringLiteral("半年付");
    case SubscriptionPeriod::yearly: return QStringLiteral("年付");
    case SubscriptionPeriod::twoYearly: return QStringLiteral("两年付");
    case SubscriptionPeriod::threeYearly: return QStringLiteral("三年付");
    case SubscriptionPeriod::onetime: return QStringLiteral("一次性");
    case SubscriptionPeriod::reset: return QStringLiteral("流量重置");
    }
    // Same as above: an out-of-range value gives an empty label.
    return {};
}

QString SubscriptionPeriods::name(SubscriptionPeriod p)
{
    switch (p) {
    case SubscriptionPeriod::monthly: return QStringLiteral("monthly");
    case SubscriptionPeriod::quarterly: return QStringLiteral("quarterly");
    case SubscriptionPeriod::halfYearly: return QStringLiteral("halfYearly");
    case SubscriptionPeriod::yearly: return QStringLiteral("yearly");
    case SubscriptionPeriod::twoYearly: return QStringLiteral("twoYearly");
    case SubscriptionPeriod::threeYearly: return QStringLiteral("threeYearly");
    case SubscriptionPeriod::onetime: return QStringLiteral("onetime");
    case SubscriptionPeriod::reset: return QStringLiteral("reset");
    }
    // An out-of-range value gives an empty name, which fromName never matches.
    return {};
}

std::optional<SubscriptionPeriod> SubscriptionPeriods::fromName(const QString &n)
{
    // A linear scan over the eight names with an exact, case-sensitive match: "monthly" gives
    // monthly, "Monthly" gives none.
    for (SubscriptionPeriod p : all())
        if (name(p) == n)
            return p;
    return std::nullopt;
}

std::optional<SubscriptionPeriod> SubscriptionPeriods::fromIndex(int i)
{
    // Bounds check against count: fromIndex(7) is reset, while fromIndex(8) and fromIndex(-1) give
    // none.
    if (i < 0 || i >= count)
        return std::nullopt;
    return all()[std::size_t(i)];
}

int SubscriptionPeriods::months(SubscriptionPeriod p)
{
    switch (p) {
    case SubscriptionPeriod::monthly: return 1;
    case SubscriptionPeriod::quarterly: return 3;
    case SubscriptionPeriod::halfYearly: return 6;
    case SubscriptionPeriod::yearly: return 12;
    case SubscriptionPeriod::twoYearly: return 24;
    case SubscriptionPeriod::threeYearly: return 36;
    // One-time and reset cover no span of months, so both count 0.
    case SubscriptionPeriod::onetime:
    case SubscriptionPeriod::reset: return 0;
    }
    return 0;
}

std::optional<std::int64_t> Plan::priceOf(SubscriptionPeriod period) const
{
    switch (period) {
    case SubscriptionPeriod::monthly: return monthPrice;
    case SubscriptionPeriod::quarterly: return quarterPrice;
    case SubscriptionPeriod::halfYearly: return halfYearPrice;
    case SubscriptionPeriod::yearly: return yearPrice;
    case SubscriptionPeriod::twoYearly: return twoYearPrice;
    // threeYearly, onetime, reset and any out-of-range value give none here, whatever was passed
    // to setPrice.
    default: return std::nullopt;
    }
}

void Plan::setPrice(SubscriptionPeriod period, std::int64_t fen)
{
    switch (period) {
    case SubscriptionPeriod::monthly: monthPrice = fen; break;
    case SubscriptionPeriod::quarterly: quarterPrice = fen; break;
    case SubscriptionPeriod::halfYearly: halfYearPrice = fen; break;
    case SubscriptionPeriod::yearly: yearPrice = fen; break;
    case SubscriptionPeriod::twoYearly: twoYearPrice = fen; break;
    // Setting a price for these periods is silently dropped, which keeps priceOf consistent with
    // it.
    default: break; // never priced
    }
}
