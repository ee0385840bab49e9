/*
 * Table-driven checks of the pure text and number helpers the home tab uses. HomeFormat covers
 * traffic, rate, usage, expiry and the connected clock. NodeLabels covers flags, region codes,
 * latency text, colours and calibration. Each _data slot lists inputs and expected outputs, and
 * the slot of the same name passes them to one helper and compares the result. The rows sit on
 * unit boundaries and on exact halves, where rounding must go up, so a change of threshold or
 * rounding mode fails a named row.
 */
#include <QtTest>

#include "pages/home/home_format.h"
#include "pages/home/node_labels.h"
#include "platform/format/date_format.h"
#include "widgets/status_colors.h"

// Figures of the home tab: byte, rate and percentage texts from exact ratios,
// the expiry line, the connected clock, flags, region codes and latencies.
class TestHomeFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Points QStandardPaths at test locations, so any helper that touches standard paths leaves
    // the user's own directories alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void trafficBytes_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // Negative counts clamp to 0B. Up to 1023 bytes show as whole numbers, KB and MB take one
        // decimal, and GB takes two.
        QTest::newRow("negative") << qint64(-5) << "0B";
        QTest::newRow("zero") << qint64(0) << "0B";
        QTest::newRow("one") << qint64(1) << "1B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1.0KB";
        // 1076 / 1024 = 1.0508, which rounds to 1.1; 1075 / 1024 = 1.0498 in the next row stays at
        // 1.0.
        QTest::newRow("KB tie goes up") << qint64(1024 + 51 + 1) << "1.1KB"; // 1.0508
        QTest::newRow("exact KB tie 1.05") << qint64(1075) << "1.0KB";       // 1.0498
        // 1280 / 1024 is exactly 1.25, so this row checks that halves round up rather than to
        // even.
        QTest::newRow("KB half 1.25 -> 1.3") << qint64(1280) << "1.3KB";     // exactly 1.25
        // 1048575 / 1024 = 1023.999, which rounds to 1024.0 but stays in KB because the count is
        // below 2^20.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0MB";
        QTest::newRow("1073741823") << qint64(1073741823) << "1024.0MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.00GB";
        // 1073741824 × 9 / 8 is exactly 1.125 GiB; two decimals with halves rounding up give 1.13.
        QTest::newRow("GB tie 1.125 -> 1.13") << qint64(1073741824LL * 9 / 8) << "1.13GB";
        QTest::newRow("100 GB") << qint64(107374182400LL) << "100.00GB";
    }
    void trafficBytes()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(HomeFormat::trafficBytes(n), text);
    }

    void rate_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // Rates put a space before the unit, show bytes whole, KB with one decimal and MB with
        // two, and have no GB step.
        QTest::newRow("zero") << qint64(0) << "0 B/s";
        QTest::newRow("1023") << qint64(1023) << "1023 B/s";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB/s";
        QTest::newRow("KB half 1.25 -> 1.3") << qint64(1280) << "1.3 KB/s";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB/s";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 MB/s";
        QTest::newRow("MB tie 1.125 -> 1.13") << qint64(1048576 * 9 / 8) << "1.13 MB/s";
        // 2^30 bytes a second is 1024 MB/s, so MB is the last step.
        QTest::newRow("GB-sized rate stays in MB") << qint64(1073741824) << "1024.00 MB/s";
    }
    void rate()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(HomeFormat::rate(n), text);
    }

    void usage_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<double>("ratio");
        // The percentage has one decimal and the ratio is a plain double. The last two rows show
        // the result clamped to 100 % and 1.0, and a zero total giving 0 rather than dividing by
        // zero.
        QTest::newRow("none used") << qint64(0) << qint64(100) << "0.0" << 0.0;
        QTest::newRow("a third") << qint64(1) << qint64(3) << "33.3" << 1.0 / 3;
        // 1 / 2000 = 0.05 %, a half at one decimal, which rounds up to 0.1; the ratio stays
        // unrounded at 0.0005.
        QTest::newRow("tie 0.05% -> 0.1") << qint64(1) << qint64(2000) << "0.1" << 0.0005;
        QTest::newRow("over the quota") << qint64(300) << qint64(200) << "100.0" << 1.0;
        QTest::newRow("no quota") << qint64(50) << qint64(0) << "0.0" << 0.0;
    }
    void usage()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(QString, percent);
        QFETCH(double, ratio);
        QCOMPARE(HomeFormat::usedPercent(used, total), percent);
        QCOMPARE(HomeFormat::usedRatio(used, total), ratio);
        // Past the quota, the remaining amount total − used is negative (200 − 300 = −100) and
        // must still print as 0B.
        if (used > total)
            QCOMPARE(HomeFormat::trafficBytes(total - used), QStringLiteral("0B"));
    }

    void expiry()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // No end date means a permanent plan that is never expired.
        const auto noEnd = HomeFormat::expiry(std::nullopt, now);
        QCOMPARE(noEnd.text, QStringLiteral("永久有效"));
        QVERIFY(!noEnd.expired);

        // One second in the past already counts as expired; the expected text wraps
        // DateFormat::date, so it follows that helper's format.
        const qint64 pastSecs = now.toSecsSinceEpoch() - 1;
        const auto past = HomeFormat::expiry(pastSecs, now);
        QVERIFY(past.expired);
        QCOMPARE(past.text, QStringLiteral("已于 ") + DateFormat::date(pastSecs) + QStringLiteral(" 到期"));

        // A fixed future date built in local time at noon; the expected text gives it as
        // year-month-day.
        const QDateTime local(QDate(2027, 3, 9), QTime(12, 0));
        const auto future = HomeFormat::expiry(local.toSecsSinceEpoch(), now);
        QVERIFY(!future.expired);
        QCOMPARE(future.text, QStringLiteral("到期：2027-03-09"));
    }

    void clock_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // The clock shows hours:minutes:seconds and drops the partial second, so 999 ms is still
        // zero. Hours run past 24 and past two digits, and a negative span shows zero.
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("under a second") << qint64(999) << "00:00:00";
        QTest::newRow("61 s") << qint64(61000) << "00:01:01";
        QTest::newRow("a day less a second") << qint64(86399000) << "23:59:59";
        QTest::newRow("25 hours") << qint64(25LL * 3600 * 1000) << "25:00:00";
        // 100 h plus 5 s is 360005000 ms, which gives 100:00:05.
        QTest::newRow("100 hours") << qint64(100LL * 3600 * 1000 + 5000) << "100:00:05";
        QTest::newRow("clock behind") << qint64(-3000) << "00:00:00";
    }
    void clock()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(HomeFormat::clock(ms), text);
    }

    void flags_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("region");
        // barFlag and sheetFlag differ: in these rows Seattle, San Jose, SINGAPORE, Russia, Turkey
        // and Brazil get the globe in the bar but a flag in the sheet.
        QTest::newRow("Hong Kong") << "香港 01"
                                   << "🇭🇰"
                                   << "🇭🇰"
                                   << "HK";
        // The name holds both HK and JP; HK is the one chosen.
        QTest::newRow("first row wins") << "HK-JP relay"
                                        << "🇭🇰"
                                        << "🇭🇰"
                                        << "HK";
        // When regionCode finds no code, it gives the first two characters, uppercased, as with
        // 西雅, 圣何, 俄罗, 巴西, SI and X.
        QTest::newRow("Seattle") << "西雅图 A"
                                 << "🌐"
                                 << "🇺🇸"
                                 << "西雅";
        QTest::newRow("San Jose") << "圣何塞"
                                  << "🌐"
                                  << "🇺🇸"
                                  << "圣何";
        // AUSTRIA contains the letters US, and a match inside a word counts.
        QTest::newRow("US inside a word") << "AUSTRIA"
                                          << "🇺🇸"
                                          << "🇺🇸"
                                          << "US";
        QTest::newRow("SINGAPORE") << "SINGAPORE 01"
                                   << "🌐"
                                   << "🇮🇳"
                                   << "SI";
        // Lowercase hk matches no flag, yet regionCode still yields HK.
        QTest::newRow("case-sensitive") << "hk node"
                                        << "🌐"
                                        << "🌐"
                                        << "HK";
        QTest::newRow("Russia") << "俄罗斯"
                                << "🌐"
                                << "🇷🇺"
                                << "俄罗";
        QTest::newRow("Turkey") << "TR-1"
                                << "🌐"
                                << "🇹🇷"
                                << "TR";
        QTest::newRow("Brazil") << "巴西"
                                << "🌐"
                                << "🇧🇷"
                                << "巴西";
        QTest::newRow("Canada") << "CA west"
                                << "🇨🇦"
                                << "🇨🇦"
                                << "CA";
        // 英国 gives UK as the region code, not its first two characters.
        QTest::newRow("UK") << "英国"
                            << "🇬🇧"
                            << "🇬🇧"
                            << "UK";
        QTest::newRow("one character") << "x"
                                       << "🌐"
                                       << "🌐"
                                       << "X";
        // An empty name gives the globe and an empty region code.
        QTest::newRow("empty") << ""
                               << "🌐"
                               << "🌐"
                               << "";
    }
    void flags()
    {
        QFETCH(QString, name);
        QFETCH(QString, bar);
        QFETCH(QString, sheet);
        QFETCH(QString, region);
        QCOMPARE(NodeLabels::barFlag(name), bar);
        QCOMPARE(NodeLabels::sheetFlag(name), sheet);
        QCOMPARE(NodeLabels::regionCode(name), region);
    }

    void latencyBands_data()
    {
        QTest::addColumn<int>("ms"); // -1: failed test
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        // No value means the latency test failed, which shows the timeout text in red. Below 100
        // ms is green, 100 to 249 is amber, and 250 and up is red.
        QTest::newRow("failed") << -1 << "超时" << StatusColors::red();
        QTest::newRow("99") << 99 << "99ms" << StatusColors::green();
        QTest::newRow("100") << 100 << "100ms" << StatusColors::amber();
        QTest::newRow("249") << 249 << "249ms" << StatusColors::amber();
        QTest::newRow("250") << 250 << "250ms" << StatusColors::red();
    }
    void latencyBands()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        const std::optional<int> v = ms < 0 ? std::nullopt : std::optional<int>(ms);
        QCOMPARE(NodeLabels::latencyText(v), text);
        QCOMPARE(NodeLabels::latencyColor(v), color);
        // The three status colours are pinned to fixed values, so a palette change fails here as
        // well as in the band rows.
        QCOMPARE(QColor(0x22C55E), StatusColors::green());
        QCOMPARE(QColor(0xF59E0B), StatusColors::amber());
        QCOMPARE(QColor(0xEF4444), StatusColors::red());
    }

    void calibratedLatency_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<double>("k");
        QTest::addColumn<int>("shown");
        // The shown value is elapsed / k rounded half up, at least 1 and at most 9999. For
        // example, 300 / 2.999999 = 100.00003 → 100, 1 / 2.5 = 0.4 → 1, 5 / 2 = 2.5 → 3, and 50000
        // / 2 = 25000 → 9999.
        QTest::newRow("300 ms, smallest k") << qint64(300) << 2.0 << 150;
        QTest::newRow("300 ms, k near 3") << qint64(300) << 2.999999 << 100;
        QTest::newRow("1 ms never 0") << qint64(1) << 2.5 << 1;
        QTest::newRow("0 ms never 0") << qint64(0) << 2.0 << 1;
        QTest::newRow("half rounds up") << qint64(5) << 2.0 << 3;
        QTest::newRow("long wait capped") << qint64(50000) << 2.0 << 9999;
    }
    void calibratedLatency()
    {
        QFETCH(qint64, elapsed);
        QFETCH(double, k);
        QFETCH(int, shown);
        QCOMPARE(NodeLabels::calibratedLatency(elapsed, k), shown);
    }

    // The rate string appears as given, between the prefix and an x.
    void rateText() { QCOMPARE(NodeLabels::rateText(QStringLiteral("1.5")), QStringLiteral("倍率 1.5x")); }
};

// None of these checks creates a widget, so a core application is enough.
QTEST_GUILESS_MAIN(TestHomeFormat)
#include "tst_home_format.moc"
