#pragma once

#include "models/plan.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One line of a plan's feature list.
struct PlanFeature {
    QString text;
    bool supported = false;
};

// What the plan card shows from a plan's content: the node and level tags
// and the one-line description.
struct PlanCardInfo {
    std::optional<QString> nodeTag;  // "10节点"
    std::optional<QString> levelTag; // "VIP"
    std::optional<QString> description;
};

// The best and the recommended billing period of a plan, by how much each
// saves against the monthly price.
struct PlanSavings {
    std::optional<SubscriptionPeriod> best;        // "最省"
    std::optional<SubscriptionPeriod> recommended; // "推荐"
};

// The figures and texts the store screens share: money and traffic texts,
// plan names and icons, features, prices and savings. Money is fen; every
// fixed-decimal text is rounded from the exact value, ties away from zero.
class StoreFormat {
public:
    // 1250 -> "¥12.50"
    static QString fmtCents(qint64 fen);
    // The store's plan traffic: 0 -> "不限流量", 100 GiB -> "100 GB/月",
    // 2^29 -> "0.5 GB/月", 1536 GiB -> "1.5 TB/月".
    static QString fmtTraffic(qint64 bytes);
    // The checkout page's traffic of whole gigabytes: 0 -> "不限", 1023 ->
    // "1023 GB", 1500 -> "1.46 TB".
    static QString checkoutTraffic(qint64 gigabytes);
    // The name without emoji, trimmed.
    static QString cleanPlanName(const QString &name);
    // The first run of emoji code points anywhere in the name ("" for none).
    static QString planIconRun(const QString &name);

    // The feature list of a JSON list content; none when the content is
    // empty, not a list of objects or unreadable (which is not an empty list).
    static std::optional<QList<PlanFeature>> parseFeatures(const QString &content);
    static PlanCardInfo cardInfo(const QString &content);

    // The periods a plan has a price for, in period order.
    static QList<SubscriptionPeriod> pricedPeriods(const Plan &plan);
    static std::optional<SubscriptionPeriod> firstPricedPeriod(const Plan &plan);
    // The amount due: the price less the coupon, never below 0 nor above the price.
    static qint64 amountDue(qint64 fullPrice, std::optional<qint64> couponValue);

    // The saving of a period against the monthly price, in per cent, as the
    // store computes it (double arithmetic on fen, in this order:
    // (1 - price / months / monthly) * 100); none without a monthly price
    // above 0, for one month or less, or when it saves nothing.
    static std::optional<double> saving(const Plan &plan, SubscriptionPeriod period);
    static PlanSavings rankSavings(const Plan &plan);
    // The per-month line of a period card of `months` >= 2: "¥18.00/月",
    // with "  省10%" when the period saves.
    static QString perMonthText(qint64 price, int months, std::optional<double> saving);
};
