/*
 * Checks DateFormat's three texts for fixed Unix-second instants in a zone eight hours east of
 * UTC. initTestCase must run first: it sets TZ and makes the C library reread it, so each
 * conversion in texts() sees that zone. Each row gives one instant and its expected date,
 * date-and-minute and month-day-minute texts.
 */
#include <QtTest>

#include "platform/format/date_format.h"

#include <ctime>

#ifdef Q_OS_WIN
#include "support/wine_detect.h"
#endif

// Panel times are Unix seconds; the screens show them in local time. The
// zone is fixed to one eight hours east of UTC, so a UTC shortcut shows.
class TestDateFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so the run touches no real user
        // settings.
        QStandardPaths::setTestModeEnabled(true);
#ifdef Q_OS_WIN
        // The C runtime's own form (name, hours west of UTC); it knows no zone names.
        qputenv("TZ", "CST-8");
        // _tzset makes the runtime reread TZ; the new zone applies only after this call.
        _tzset();
#else
        qputenv("TZ", "Asia/Shanghai");
        // tzset applies the new TZ to later local-time conversions in this process.
        tzset();
#endif
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("monthDayTime");
        QTest::newRow("epoch is eight in the morning") << qint64(0) << "1970-01-01"
                                                       << "1970-01-01 08:00"
                                                       << "01-01 08:00";
        // 1709773500 is 01:05 UTC on 2024-03-07. Eight hours later is 09:05, and the single-digit
        // month, day and hour come out zero-padded.
        QTest::newRow("padded month, day, hour, minute") << qint64(1709773500) << "2024-03-07"
                                                         << "2024-03-07 09:05"
                                                         << "03-07 09:05";
        // 1709852400 is 23:00 UTC on 2024-03-07. Eight hours on crosses midnight, giving 07:00 on
        // 03-08.
        QTest::newRow("late UTC evening is the next local day") << qint64(1709852400) << "2024-03-08"
                                                                << "2024-03-08 07:00"
                                                                << "03-08 07:00";
        QTest::newRow("seconds are dropped, not rounded") << qint64(1709773559) << "2024-03-07"
                                                          << "2024-03-07 09:05"
                                                          << "03-07 09:05";
        QTest::newRow("afternoon in 24 hours") << qint64(1709805600) << "2024-03-07"
                                               << "2024-03-07 18:00"
                                               << "03-07 18:00";
        // -86400 is 1969-12-31 00:00 UTC, so negative seconds must convert too.
        QTest::newRow("before the epoch") << qint64(-86400) << "1969-12-31"
                                          << "1969-12-31 08:00"
                                          << "12-31 08:00";
    }
    void texts()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        QFETCH(QString, monthDayTime);
#ifdef Q_OS_WIN
        if (seconds < 0 && runningUnderWine())
            QSKIP("under Wine a time before 1970 gets no local offset (it stays in UTC)");
#endif
        QCOMPARE(DateFormat::monthDayTime(seconds), monthDayTime);
        QCOMPARE(DateFormat::date(seconds), date);
        QCOMPARE(DateFormat::dateTime(seconds), dateTime);
        // The instant goes in as a UTC QDateTime, yet the expected date is the local one, so this
        // overload converts to local time before formatting. The late-evening row shows the
        // difference.
        QCOMPARE(DateFormat::date(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)), date);
    }
};

QTEST_GUILESS_MAIN(TestDateFormat)
#include "tst_date_format.moc"
