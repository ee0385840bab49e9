#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Dates of panel times (Unix seconds) as the screens show them, in the
// machine's local time zone. Digits are fixed width and independent of the
// language setting.
class DateFormat {
public:
    // "2024-03-07"
    static QString date(const QDateTime &moment);
    static QString date(qint64 unixSeconds);
    // "2024-03-07 09:05" (hours 00 to 23)
    static QString dateTime(qint64 unixSeconds);
    // "03-07 09:05": the time without its year
    static QString monthDayTime(qint64 unixSeconds);
};
