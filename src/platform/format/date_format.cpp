/*
 * Formats Unix seconds in local time with zero-padded digits built by hand, so the output never
 * follows the locale. The numeric overloads convert once through localMoment and reuse date().
 */
#include "platform/format/date_format.h"

namespace {

// Converts seconds since the epoch (UTC) into the machine's time zone, so the date and clock
// fields read as local time.
QDateTime localMoment(qint64 unixSeconds) { return QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime(); }

// Pads to two digits with zeros: 7 gives "07", 12 stays "12".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

QString DateFormat::date(const QDateTime &moment)
{
    // Converted again so that a QDateTime given in UTC or another zone still yields the local
    // calendar day.
    const QDate d = moment.toLocalTime().date();
    return QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day());
}

QString DateFormat::date(qint64 unixSeconds) { return date(localMoment(unixSeconds)); }

QString DateFormat::dateTime(qint64 unixSeconds)
{
    const QDateTime at = localMoment(unixSeconds);
    const QTime t = at.time();
    // Seconds are dropped: 09:05:59 shows as "09:05".
    return date(at) + QLatin1Char(' ') + twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute());
}

QString DateFormat::monthDayTime(qint64 unixSeconds)
{
    const QDateTime at = localMoment(unixSeconds);
    const QTime t = at.time();
    return twoDigits(at.date().month()) + QLatin1Char('-') + twoDigits(at.date().day()) + QLatin1Char(' ') +
           twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute());
}
