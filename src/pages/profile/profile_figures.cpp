/*
 * Derives the profile tab's numbers in ProfileFigures::of from the user, the optional subscription
 * info, the plan list and the server count. ProfileFormat's static helpers then turn those numbers
 * into display texts. Every function takes the current time as an argument instead of reading the
 * clock, so the same inputs always give the same results.
 */
#include "pages/profile/profile_figures.h"

#include "pages/home/home_format.h"
#include "platform/format/number_format.h"

#include <algorithm>

namespace {
// 86 400 seconds in a day times one million.
constexpr qint64 kMicrosPerDay = 86'400'000'000;
} // namespace

ProfileFigures ProfileFigures::of(const UserInfo &user, const std::optional<SubscribeInfo> &info,
                                  const QList<Plan> &plans, int serverCount, const QDateTime &now)
{
    ProfileFigures f;
    // Traffic comes from the subscription info when it is present; without it, used is 0 and the
    // total falls back to the user's own.
    f.used = info ? info->u + info->d : 0;
    f.total = info ? info->transferEnable : user.transferEnable;
    // A total below one byte yields a ratio of 0 instead of dividing by zero; the clamp caps
    // overuse at 1.
    f.ratio = f.total >= 1 ? std::clamp(double(f.used) / double(f.total), 0.0, 1.0) : 0.0;
    f.planText = planTextFor(user.planId, plans);
    // The subscription's expiry wins only when it is set; otherwise the user's is used, which may
    // also be empty.
    f.expiredAt = info && info->expiredAt ? info->expiredAt : user.expiredAt;
    f.daysLeft = daysLeftUntil(f.expiredAt, now);
    f.uidText = uidTextOf(user);
    f.serverCount = serverCount;
    f.balance = user.balance;
    return f;
}

QString ProfileFigures::planTextFor(const std::optional<qint64> &planId, const QList<Plan> &plans)
{
    if (!planId)
        return QStringLiteral("无套餐");
    for (const Plan &p : plans) {
        if (p.id == *planId)
            return p.name;
    }
    // A plan id missing from the list still shows, as "套餐 #" followed by the id.
    return QStringLiteral("套餐 #") + QString::number(*planId);
}

QString ProfileFigures::uidTextOf(const UserInfo &user)
{
    if (user.id)
        return QStringLiteral("#") + QString::number(*user.id);
    // Without a numeric id, the text is the uuid without dashes, cut to its first 8 characters and
    // upper-cased. A uuid with fewer than 8 characters once its dashes are removed is shown whole,
    // dashes included.
    QString compact = user.uuid;
    compact.remove(QLatin1Char('-'));
    const QString text = compact.size() >= 8 ? compact.left(8) : user.uuid;
    return text.toUpper();
}

std::optional<qint64> ProfileFigures::daysLeftUntil(const std::optional<qint64> &expiredAt, const QDateTime &now)
{
    if (!expiredAt)
        return std::nullopt;
    // Converts seconds to milliseconds, subtracts now, then converts to microseconds. Because
    // division truncates, 36 hours left gives 1 and 12 hours past gives 0, so the result turns
    // negative only a full day after expiry.
    const qint64 micros = (*expiredAt * 1000 - now.toMSecsSinceEpoch()) * 1000;
    return micros / kMicrosPerDay; // C++ division truncates toward zero
}

QString ProfileFormat::fmtBytes(qint64 b)
{
    return NumberFormat::bytesText(b, {{0, 0, "B"}, {10, 1, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}});
}

namespace {
// The stats row's steps: below 1 KB still in KB, with no decimals.
NumberFormat::ByteAmount usedAmount(qint64 b)
{
    return NumberFormat::bytesAmount(b, {{10, 0, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}, {40, 2, "TB"}});
}
} // namespace

QString ProfileFormat::fmtBytesValue(qint64 b) { return usedAmount(b).number; }

QString ProfileFormat::usedUnit(qint64 b) { return usedAmount(b).unit; }

ProfileFormat::Line ProfileFormat::expiryLine(const std::optional<qint64> &expiredAt, const QDateTime &now)
{
    const HomeFormat::Expiry e = HomeFormat::expiry(expiredAt, now);
    return {e.text, e.expired};
}

ProfileFormat::Line ProfileFormat::remainingLine(const std::optional<qint64> &daysLeft, qint64 used, qint64 total)
{
    // Without an expiry, the line shows the bytes left instead of days.
    if (!daysLeft)
        return {QStringLiteral("剩余 ") + fmtBytes(total - used), false};
    if (*daysLeft < 0)
        return {QStringLiteral("已过期"), true};
    // Fewer than 7 days left, including 0, is drawn in the error colour.
    return {QStringLiteral("剩余 %1 天").arg(*daysLeft), *daysLeft < 7};
}

ProfileFormat::Stat ProfileFormat::daysStat(const std::optional<qint64> &daysLeft)
{
    if (!daysLeft)
        return {QStringLiteral("∞"), QString()};
    // A negative count shows as 0 days; no expiry shows ∞ with no unit.
    return {QString::number(std::max<qint64>(0, *daysLeft)), QStringLiteral("天")};
}

ProfileFormat::Stat ProfileFormat::usedStat(qint64 used) { return {fmtBytesValue(used), usedUnit(used)}; }

ProfileFormat::Stat ProfileFormat::serversStat(int count) { return {QString::number(count), QStringLiteral("个")}; }

ProfileFormat::Stat ProfileFormat::balanceStat(qint64 fen)
{
    // yuan >= 10000 exactly when fen >= 1 000 000
    if (fen >= 1'000'000)
        return {NumberFormat::fixed(fen, 1'000'000, 2), QStringLiteral("万")};
    // Below the threshold, e.g. 12 345 fen, the value is 123.45 元; at 1 234 567 fen the branch
    // above gives 1.23 万.
    return {NumberFormat::fixed(fen, 100, 2), QStringLiteral("元")};
}

ProfileFormat::BarTone ProfileFormat::barTone(double ratio)
{
    // The thresholds are strict: exactly 0.9 is orange and exactly 0.7 is primary.
    if (ratio > 0.9)
        return BarTone::error;
    if (ratio > 0.7)
        return BarTone::orange;
    return BarTone::primary;
}
