/*
 * Formats the home tab's figures: byte counts, transfer rates, usage percentage and ratio, the
 * expiry line, and the connected-time clock. Each function is a pure calculation on its arguments,
 * with guards for a zero or negative total and a negative elapsed time.
 */
#include "pages/home/home_format.h"

#include "platform/format/date_format.h"
#include "platform/format/number_format.h"

#include <algorithm>

QString HomeFormat::trafficBytes(qint64 n)
{
    return NumberFormat::bytesText(n, {{0, 0, "B"}, {10, 1, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}}, u"");
}

QString HomeFormat::rate(qint64 n)
{
    // Thresholds are 1024 and 1048576. For example, 1023 gives "1023 B/s", 1536 gives "1.5 KB/s",
    // and 3145728 gives "3.00 MB/s".
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B/s");
    if (n < 1048576)
        return NumberFormat::fixed(n, 1024, 1) + QStringLiteral(" KB/s");
    return NumberFormat::fixed(n, 1048576, 2) + QStringLiteral(" MB/s");
}

QString HomeFormat::usedPercent(qint64 used, qint64 total)
{
    // A zero or negative total returns "0.0" before any division.
    if (total < 1)
        return QStringLiteral("0.0");
    // Used is clamped into [0, total] first: 375 of 1000 gives 37500 / 1000, or "37.5", while 150
    // of 100 gives "100.0".
    const qint64 clamped = std::clamp<qint64>(used, 0, total);
    return NumberFormat::fixed(clamped * 100, total, 1);
}

double HomeFormat::usedRatio(qint64 used, qint64 total)
{
    if (total < 1)
        return 0.0;
    return std::clamp(double(used) / double(total), 0.0, 1.0);
}

HomeFormat::Expiry HomeFormat::expiry(std::optional<qint64> expiredAtSeconds, const QDateTime &now)
{
    if (!expiredAtSeconds)
        return {QStringLiteral("永久有效"), false};
    // The argument is in seconds, so it is scaled to milliseconds and shown in local time.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*expiredAtSeconds * 1000).toLocalTime();
    if (at < now)
        return {QStringLiteral("已于 ") + DateFormat::date(at) + QStringLiteral(" 到期"), true};
    return {QStringLiteral("到期：") + DateFormat::date(at), false};
}

QString HomeFormat::clock(qint64 elapsedMs)
{
    // Negative elapsed time becomes 0. For example, 3725000 ms is 3725 s, which gives 01:02:05.
    const qint64 total = std::max<qint64>(0, elapsedMs / 1000);
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}
