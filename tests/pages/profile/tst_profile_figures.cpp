/*
 * Data-driven QtTest checks of the profile tab's pure formatting and figure rules. Each *_data
 * slot adds named rows, and the slot of the same name without the suffix fetches each row and
 * compares the ProfileFormat or ProfileFigures result. The last three slots check how
 * ProfileFigures::of chooses between account and subscription values. No widgets are created, so
 * the suite runs without a GUI.
 */
#include <QtTest>

#include "pages/profile/profile_figures.h"

// The profile tab's figures and texts, each rule over its edges.
class TestProfileFigures : public QObject {
    Q_OBJECT

    static constexpr qint64 KiB = qint64(1) << 10;
    // Binary units as qint64, so that 5 * TiB and 100 * GiB do not overflow.
    static constexpr qint64 MiB = qint64(1) << 20;
    static constexpr qint64 GiB = qint64(1) << 30;
    static constexpr qint64 TiB = qint64(1) << 40;

    static Plan plan(qint64 id, const QString &name)
    {
        Plan p;
        p.id = id;
        p.name = name;
        return p;
    }

private Q_SLOTS:
    void cardBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Negative input clamps to "0 B". Below 1024 the count is a whole number of B, KB and MB
        // show one decimal, and GB shows two. There is no TB step, so 5 TiB gives 5 × 1024 =
        // 5120.00 GB.
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << KiB << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // 1280 / 1024 = 1.25, and the expected "1.3" shows that a tie rounds up.
        QTest::newRow("exact tie rounds up") << qint64(1280) << "1.3 KB";
        // 1048575 / 1024 = 1023.999, which stays under the MB step and rounds to "1024.0 KB".
        QTest::newRow("just under 1 MiB") << MiB - 1 << "1024.0 KB";
        QTest::newRow("1 MiB") << MiB << "1.0 MB";
        QTest::newRow("1 GiB") << GiB << "1.00 GB";
        QTest::newRow("no TB step") << 5 * TiB << "5120.00 GB";
    }
    void cardBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ProfileFormat::fmtBytes(bytes), text);
    }

    void usedStat_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        // usedStat splits the number from the unit. KB has no decimals: 300/1024 ≈ 0.29 gives "0"
        // and 512/1024 = 0.5 gives "1". MB has one decimal and GB has two. Unlike fmtBytes, it
        // does have a TB step.
        QTest::newRow("300 bytes") << qint64(300) << "0"
                                   << "KB";
        QTest::newRow("512 bytes round up") << qint64(512) << "1"
                                            << "KB";
        QTest::newRow("5 MiB") << 5 * MiB << "5.0"
                               << "MB";
        QTest::newRow("5 GiB") << 5 * GiB << "5.00"
                               << "GB";
        // TiB − 1 is 1023.999… GB, which rounds to "1024.00" and stays in GB below the TB
        // threshold.
        QTest::newRow("just under 1 TiB") << TiB - 1 << "1024.00"
                                          << "GB";
        QTest::newRow("1 TiB") << TiB << "1.00"
                               << "TB";
    }
    void usedStat()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const ProfileFormat::Stat s = ProfileFormat::usedStat(bytes);
        QCOMPARE(s.value, value);
        QCOMPARE(s.unit, unit);
    }

    void balance_data()
    {
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        // The input is in fen, at 100 fen per 元. Below 1,000,000 fen (10,000 元) the value shows in
        // 元 with two decimals. From there it switches to 万 (10,000 元): 1,234,567 fen = 12,345.67 元
        // = 1.2345667 万, shown as "1.23".
        QTest::newRow("zero") << qint64(0) << "0.00"
                              << "元";
        QTest::newRow("999 999 fen") << qint64(999'999) << "9999.99"
                                     << "元";
        QTest::newRow("1 000 000 fen") << qint64(1'000'000) << "1.00"
                                       << "万";
        QTest::newRow("1 234 567 fen") << qint64(1'234'567) << "1.23"
                                       << "万";
        // 1,235,000 fen is exactly 1.235 万, and a tie rounds up to "1.24".
        QTest::newRow("tie at 万") << qint64(1'235'000) << "1.24"
                                   << "万";
    }
    void balance()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const ProfileFormat::Stat s = ProfileFormat::balanceStat(fen);
        QCOMPARE(s.value, value);
        QCOMPARE(s.unit, unit);
    }

    void uid_data()
    {
        QTest::addColumn<qint64>("id"); // -1: none
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("text");
        // A set id wins and is shown as "#id". Otherwise hyphens are removed and the text is
        // uppercased. If at least 8 characters remain, the first 8 are kept. Fewer than 8, as
        // "ab-cd-e" with 5, keeps the whole string with its hyphens, uppercased. An empty uuid
        // gives empty text.
        QTest::newRow("id") << qint64(42) << "ab-cd"
                            << "#42";
        QTest::newRow("id wins over uuid") << qint64(7) << "0f8b7a52-1c4e-4d1a-9b3c-2f6e8d9a0b1c"
                                           << "#7";
        QTest::newRow("usual uuid") << qint64(-1) << "0f8b7a52-1c4e-4d1a-9b3c-2f6e8d9a0b1c"
                                    << "0F8B7A52";
        QTest::newRow("hyphens dropped before counting") << qint64(-1) << "ab-cd-ef-gh"
                                                         << "ABCDEFGH";
        QTest::newRow("short keeps its hyphens") << qint64(-1) << "ab-cd-e"
                                                 << "AB-CD-E";
        QTest::newRow("empty") << qint64(-1) << ""
                               << "";
    }
    void uid()
    {
        QFETCH(qint64, id);
        QFETCH(QString, uuid);
        QFETCH(QString, text);
        UserInfo u;
        // For rows with -1, id is left at its default so the uuid path is taken.
        if (id >= 0)
            u.id = id;
        u.uuid = uuid;
        QCOMPARE(ProfileFigures::uidTextOf(u), text);
    }

    void daysLeft_data()
    {
        QTest::addColumn<qint64>("offsetSeconds");
        QTest::addColumn<qint64>("days");
        // Whole days are truncated toward zero. 36 h = 1.5 days gives 1, −5 h ≈ −0.21 gives 0, and
        // −30 h = −1.25 gives −1.
        QTest::newRow("36 hours ahead") << qint64(36 * 3600) << qint64(1);
        QTest::newRow("just under a day") << qint64(86399) << qint64(0);
        QTest::newRow("exactly 7 days") << qint64(7 * 86400) << qint64(7);
        QTest::newRow("5 hours past truncates to 0") << qint64(-5 * 3600) << qint64(0);
        QTest::newRow("30 hours past") << qint64(-30 * 3600) << qint64(-1);
    }
    void daysLeft()
    {
        QFETCH(qint64, offsetSeconds);
        QFETCH(qint64, days);
        // A fixed "now" keeps results independent of the clock.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000);
        QCOMPARE(ProfileFigures::daysLeftUntil(now.toSecsSinceEpoch() + offsetSeconds, now), days);
        // With no expiry there are no days left to report.
        QVERIFY(!ProfileFigures::daysLeftUntil(std::nullopt, now));
    }

    // The user card's last row and the days card, by days left.
    void remainingAndDays_data()
    {
        QTest::addColumn<qint64>("days"); // -99: no expiry
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("lineError");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        // With no expiry, the line shows the bytes left, 2048 − 1024 = 1024, as "1.0 KB", and the
        // days card shows "∞" with no unit. Negative days show "已过期" with a 0 card. 0 to 6 days
        // are flagged as errors, and 7 days and up are not.
        QTest::newRow("no expiry shows bytes") << qint64(-99) << "剩余 1.0 KB" << false << "∞"
                                               << "";
        QTest::newRow("expired long ago") << qint64(-3) << "已过期" << true << "0"
                                          << "天";
        QTest::newRow("expired hours ago") << qint64(0) << "剩余 0 天" << true << "0"
                                           << "天";
        QTest::newRow("six days") << qint64(6) << "剩余 6 天" << true << "6"
                                  << "天";
        QTest::newRow("seven days") << qint64(7) << "剩余 7 天" << false << "7"
                                    << "天";
    }
    void remainingAndDays()
    {
        QFETCH(qint64, days);
        QFETCH(QString, line);
        QFETCH(bool, lineError);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        // The -99 marker becomes "no expiry".
        const std::optional<qint64> d = days == -99 ? std::nullopt : std::optional<qint64>(days);
        const ProfileFormat::Line l = ProfileFormat::remainingLine(d, 1024, 2048);
        QCOMPARE(l.text, line);
        QCOMPARE(l.error, lineError);
        const ProfileFormat::Stat s = ProfileFormat::daysStat(d);
        QCOMPARE(s.value, value);
        QCOMPARE(s.unit, unit);
    }

    void barTone_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("tone");
        // Up to and including 0.7 gives primary. Above 0.7 up to and including 0.9 gives orange.
        // Above 0.9 gives error. Each boundary belongs to the lower tone.
        QTest::newRow("empty") << 0.0 << int(ProfileFormat::BarTone::primary);
        QTest::newRow("exactly 0.7") << 0.7 << int(ProfileFormat::BarTone::primary);
        QTest::newRow("above 0.7") << 0.71 << int(ProfileFormat::BarTone::orange);
        QTest::newRow("exactly 0.9") << 0.9 << int(ProfileFormat::BarTone::orange);
        QTest::newRow("above 0.9") << 0.91 << int(ProfileFormat::BarTone::error);
        QTest::newRow("full") << 1.0 << int(ProfileFormat::BarTone::error);
    }
    void barTone()
    {
        QFETCH(double, ratio);
        QFETCH(int, tone);
        QCOMPARE(int(ProfileFormat::barTone(ratio)), tone);
    }

    void planText_data()
    {
        QTest::addColumn<qint64>("planId"); // -1: none
        QTest::addColumn<bool>("plansLoaded");
        QTest::addColumn<QString>("text");
        // The plan's own name is used when its id matches a loaded plan. With no match, or while
        // the list is still empty, the text is "套餐 #id". Without a plan id it is "无套餐".
        QTest::newRow("matching plan") << qint64(5) << true << "🚀 标准版";
        QTest::newRow("plans still loading") << qint64(5) << false << "套餐 #5";
        QTest::newRow("no such plan") << qint64(9) << true << "套餐 #9";
        QTest::newRow("no plan id") << qint64(-1) << true << "无套餐";
    }
    void planText()
    {
        QFETCH(qint64, planId);
        QFETCH(bool, plansLoaded);
        QFETCH(QString, text);
        const QList<Plan> plans =
            plansLoaded ? QList<Plan>{plan(3, QStringLiteral("基础版")), plan(5, QStringLiteral("🚀 标准版"))}
                        : QList<Plan>{};
        QCOMPARE(ProfileFigures::planTextFor(planId >= 0 ? std::optional<qint64>(planId) : std::nullopt, plans), text);
    }

    // Where used, total and expiry come from, with and without subscription figures.
    void figures_data()
    {
        QTest::addColumn<bool>("withInfo");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<qint64>("expiredAt");
        // Without subscription figures, used is 0, and the total and expiry come from the account,
        // so the ratio is 0. With them, used = u + d = 1 + 2 = 3 GiB of a 10 GiB total, giving a
        // ratio of 0.3, and the subscription's expiry wins.
        QTest::newRow("no subscription figures: the account's quota and expiry")
            << false << qint64(0) << 100 * GiB << 0.0 << qint64(1'800'000'000);
        QTest::newRow("subscription figures") << true << 3 * GiB << 10 * GiB << 0.3 << qint64(1'760'000'000);
    }
    void figures()
    {
        QFETCH(bool, withInfo);
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(double, ratio);
        QFETCH(qint64, expiredAt);
        UserInfo u;
        u.transferEnable = 100 * GiB;
        u.expiredAt = 1'800'000'000;
        u.balance = 1234;
        std::optional<SubscribeInfo> info;
        if (withInfo) {
            SubscribeInfo i;
            i.u = 1 * GiB;
            i.d = 2 * GiB;
            i.transferEnable = 10 * GiB;
            i.expiredAt = 1'760'000'000;
            info = i;
        }
        // Arguments are the plan list (empty here), the server count 4 and "now". Server count and
        // balance pass straight through.
        const ProfileFigures f = ProfileFigures::of(u, info, {}, 4, QDateTime::fromSecsSinceEpoch(1'750'000'000));
        QCOMPARE(f.used, used);
        QCOMPARE(f.total, total);
        // The ratio is compared within a tolerance because it is a double.
        QVERIFY(qAbs(f.ratio - ratio) < 1e-9);
        QCOMPARE(f.expiredAt, std::optional<qint64>(expiredAt));
        QCOMPARE(f.serverCount, 4);
        QCOMPARE(f.balance, qint64(1234));
    }

    void usedBeyondTotalAndNoTotal()
    {
        UserInfo u;
        SubscribeInfo over;
        // 12 GiB used of 10 GiB clamps the ratio to 1.0. The remaining line shows "0 B" rather
        // than a negative amount.
        over.d = 12 * GiB;
        over.transferEnable = 10 * GiB;
        const ProfileFigures full = ProfileFigures::of(u, over, {}, 0, QDateTime::currentDateTime());
        QCOMPARE(full.ratio, 1.0);
        QCOMPARE(ProfileFormat::barTone(full.ratio), ProfileFormat::BarTone::error);
        QCOMPARE(ProfileFormat::remainingLine(std::nullopt, full.used, full.total).text, QStringLiteral("剩余 0 B"));

        SubscribeInfo none; // no quota, nothing used: no division
        const ProfileFigures empty = ProfileFigures::of(u, none, {}, 0, QDateTime::currentDateTime());
        // A zero total gives a ratio of 0 rather than dividing by zero.
        QCOMPARE(empty.ratio, 0.0);
        QCOMPARE(ProfileFormat::fmtBytes(empty.used) + " / " + ProfileFormat::fmtBytes(empty.total),
                 QStringLiteral("0 B / 0 B"));
    }

    // A subscription without an expiry falls back to the account's.
    void expiryFallsBackToAccount()
    {
        UserInfo u;
        u.expiredAt = 1'800'000'000;
        SubscribeInfo info;
        // The subscription figures are present, but their expiredAt is unset.
        const ProfileFigures f = ProfileFigures::of(u, info, {}, 0, QDateTime::fromSecsSinceEpoch(1'750'000'000));
        QCOMPARE(f.expiredAt, std::optional<qint64>(1'800'000'000));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no widget support.
QTEST_GUILESS_MAIN(TestProfileFigures)
#include "tst_profile_figures.moc"
