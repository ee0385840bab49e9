// The store's own figures: money and plan traffic texts, plan names and
// their emoji icons, the feature list and the tags taken from it, prices,
// coupon arithmetic and the savings ranking with its floating-point edges.

#include "pages/shared/store_format.h"

#include <QtTest>

namespace {

// Bytes in one binary gigabyte (2^30); the traffic rows are built as multiples or fractions of it
// so each boundary is exact.
const qint64 GiB = qint64(1) << 30;

// Builds a plan with id 1 and only the given period prices; an empty optional marks a period the
// plan does not sell, and the two-year price stays unset unless passed.
Plan planWith(std::optional<qint64> month, std::optional<qint64> quarter, std::optional<qint64> half,
              std::optional<qint64> year, std::optional<qint64> twoYear = std::nullopt)
{
    Plan p;
    p.id = 1;
    p.monthPrice = month;
    p.quarterPrice = quarter;
    p.halfYearPrice = half;
    p.yearPrice = year;
    p.twoYearPrice = twoYear;
    return p;
}

QString periodName(std::optional<SubscriptionPeriod> p)
{
    // Maps an absent period to "none" so the ranking's optional results can be compared with plain
    // strings from the data rows.
    return p ? SubscriptionPeriods::name(*p) : QStringLiteral("none");
}

} // namespace

// Registers Plan with the meta-type system, which QTest::addColumn<Plan> and QFETCH(Plan, ...)
// require.
Q_DECLARE_METATYPE(Plan)

class TestStoreFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Standard-path test mode keeps any path the code resolves away from the user's real
    // locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void money_data()
    {
        // Amounts are in fen (hundredths of a yuan): 1250 fen must read ¥12.50, so the text always
        // has two decimals, and the large row shows no grouping separators.
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "¥0.00";
        QTest::newRow("12.50") << qint64(1250) << "¥12.50";
        QTest::newRow("one fen") << qint64(1) << "¥0.01";
        QTest::newRow("large") << qint64(123456789012) << "¥1234567890.12";
    }
    void money()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, text);
        QCOMPARE(StoreFormat::fmtCents(fen), text);
    }

    void planTraffic_data()
    {
        // Zero and negative byte counts both mean no limit. Below 1024 GiB the text is in GB:
        // exact multiples have no decimal, and anything else has one decimal rounded half up, so
        // 1.25 GB gives 1.3. From exactly 1024 GiB it switches to TB with one decimal, so 1280 GiB
        // (1.25 TB) gives 1.3.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("no limit") << qint64(0) << "不限流量";
        QTest::newRow("negative is no limit") << qint64(-1) << "不限流量";
        QTest::newRow("whole GB") << 100 * GiB << "100 GB/月";
        QTest::newRow("half GB") << GiB / 2 << "0.5 GB/月";
        QTest::newRow("one byte over a GB") << GiB + 1 << "1.0 GB/月";
        QTest::newRow("1.25 GB tie goes up") << GiB * 5 / 4 << "1.3 GB/月";
        QTest::newRow("1023 GB") << 1023 * GiB << "1023 GB/月";
        QTest::newRow("exactly 1 TB") << 1024 * GiB << "1.0 TB/月";
        QTest::newRow("1.5 TB") << 1536 * GiB << "1.5 TB/月";
        QTest::newRow("TB tie 1.25 up") << 1280 * GiB << "1.3 TB/月";
    }
    void planTraffic()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(StoreFormat::fmtTraffic(bytes), text);
    }

    void checkoutTraffic_data()
    {
        // Here the input is already in gigabytes. Below one reads as unlimited, up to 1023 is a
        // whole GB count, and from 1024 on it is TB with two decimals and a tie rounding up: 1152
        // / 1024 = 1.125 gives 1.13, and 1500 / 1024 = 1.4648 gives 1.46.
        QTest::addColumn<qint64>("gigabytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("below one") << qint64(0) << "不限";
        QTest::newRow("100") << qint64(100) << "100 GB";
        QTest::newRow("1023") << qint64(1023) << "1023 GB";
        QTest::newRow("1024") << qint64(1024) << "1.00 TB";
        QTest::newRow("1500") << qint64(1500) << "1.46 TB";
        QTest::newRow("1.125 TB tie up") << qint64(1152) << "1.13 TB";
    }
    void checkoutTraffic()
    {
        QFETCH(qint64, gigabytes);
        QFETCH(QString, text);
        QCOMPARE(StoreFormat::checkoutTraffic(gigabytes), text);
    }

    void names_data()
    {
        // Each row checks two functions on one name: the emoji run taken as the icon, and the name
        // with emoji removed and trimmed. The second row keeps both spaces that flanked the
        // removed run. U+2B50 is outside the icon ranges, yet its U+FE0F selector is taken as the
        // icon; U+1F000 is removed from the name without being an icon.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("leading emoji, trailing sparkle") << "🚀 Pro ✨"
                                                         << "🚀"
                                                         << "Pro";
        QTest::newRow("run after letters") << "Pro 🚀🔥 Max"
                                           << "🚀🔥"
                                           << "Pro  Max";
        QTest::newRow("no emoji") << "Basic"
                                  << ""
                                  << "Basic";
        QTest::newRow("star outside the icon ranges")
            << QStringLiteral("\u2B50\uFE0F Star") << QStringLiteral("\uFE0F") << QStringLiteral("\u2B50 Star");
        QTest::newRow("joined family is one run")
            << QStringLiteral("👨\u200D👩\u200D👧 家庭") << QStringLiteral("👨\u200D👩\u200D👧") << "家庭";
        QTest::newRow("U+1F000 not an icon, but cleaned") << QString::fromUcs4(U"\U0001F000 麻将") << ""
                                                          << "麻将";
        QTest::newRow("sun in the block") << QStringLiteral("\u2600 晴") << QStringLiteral("\u2600") << "晴";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, cleaned);
        QCOMPARE(StoreFormat::planIconRun(name), icon);
        QCOMPARE(StoreFormat::cleanPlanName(name), cleaned);
    }

    void features_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("isList");
        QTest::addColumn<QStringList>("texts");
        // One letter per kept feature, in list order.
        QTest::addColumn<QString>("supported"); // one letter per feature: y / n
        QTest::newRow("panel list") << R"([{"feature":"100GB","support":true},{"feature":"IPLC","support":false}])"
                                    << true << QStringList{"100GB", "IPLC"} << "yn";
        QTest::newRow("leading blanks") << "  \n[{\"feature\":\"a\",\"support\":true}]" << true << QStringList{"a"}
                                        << "y";
        // Only a JSON true marks support; the string "true" and the number 1 both read as
        // unsupported.
        QTest::newRow("support must be the boolean")
            << R"([{"feature":"a","support":"true"},{"feature":"b","support":1}])" << true << QStringList{"a", "b"}
            << "nn";
        // Entries whose feature text is empty, missing or null are dropped, and a kept entry
        // without a support field reads as unsupported.
        QTest::newRow("empty and missing texts dropped")
            << R"([{"feature":""},{"support":true},{"feature":null},{"feature":"x"}])" << true << QStringList{"x"}
            << "n";
        QTest::newRow("number text") << R"([{"feature":12}])" << true << QStringList{"12"} << "n";
        QTest::newRow("empty list") << "[]" << true << QStringList{} << "";
        // A single element that is not an object makes the whole content not a list, rather than
        // only that element being skipped.
        QTest::newRow("element not an object") << R"([{"feature":"a"},"b"])" << false << QStringList{} << "";
        QTest::newRow("object, not a list") << R"({"feature":"a"})" << false << QStringList{} << "";
        QTest::newRow("broken JSON") << "[{\"feature\":" << false << QStringList{} << "";
        QTest::newRow("plain text") << "高速线路\n不限设备" << false << QStringList{} << "";
        QTest::newRow("empty") << "" << false << QStringList{} << "";
    }
    void features()
    {
        QFETCH(QString, content);
        QFETCH(bool, isList);
        QFETCH(QStringList, texts);
        QFETCH(QString, supported);
        const auto parsed = StoreFormat::parseFeatures(content);
        // A nullopt result means the content is not a feature list at all; an empty list still
        // counts as a list.
        QCOMPARE(parsed.has_value(), isList);
        if (!parsed)
            return;
        QStringList got;
        QString flags;
        for (const PlanFeature &f : *parsed) {
            got << f.text;
            flags += f.supported ? QLatin1Char('y') : QLatin1Char('n');
        }
        QCOMPARE(got, texts);
        QCOMPARE(flags, supported);
    }

    void cardInfo_data()
    {
        // Tags come from feature texts of the form key, full-width colon, value. The node-count
        // key gives the trimmed value, minus a trailing 个, with 节点 appended; the level key gives
        // the value upper-cased. The description is the first feature without a full-width colon,
        // or the first line of non-list content. "-" marks an absent value.
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("nodes");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("description");
        QTest::newRow("tags and description")
            << R"([{"feature":"节点数量：12个","support":true},{"feature":"会员等级：gold","support":true},{"feature":"高速线路","support":true}])"
            << "12节点"
            << "GOLD"
            << "高速线路";
        QTest::newRow("value trimmed, first tag wins")
            << R"([{"feature":"节点数量： 8 ","support":true},{"feature":"节点数量：99个","support":true}])"
            << "8节点"
            << "-"
            << "-";
        // The key must be followed by the full-width colon; with an ASCII colon the line is no tag
        // and becomes the description.
        QTest::newRow("ASCII colon is a description") << R"([{"feature":"节点数量:12个","support":true}])"
                                                      << "-"
                                                      << "-"
                                                      << "节点数量:12个";
        // One line whose key names both sets both tags from its one value.
        QTest::newRow("one key naming both") << R"([{"feature":"节点数量/会员等级：vip个","support":true}])"
                                             << "vip节点"
                                             << "VIP个"
                                             << "-";
        QTest::newRow("every feature with a colon") << R"([{"feature":"会员等级：vip","support":true}])"
                                                    << "-"
                                                    << "VIP"
                                                    << "-";
        QTest::newRow("two plain lines") << "第一行\n第二行"
                                         << "-"
                                         << "-"
                                         << "第一行";
        // Content that fails to parse as a list is read as plain text, so its first line is the
        // description.
        QTest::newRow("broken list is its first line") << "[broken\nrest"
                                                       << "-"
                                                       << "-"
                                                       << "[broken";
        QTest::newRow("empty content") << ""
                                       << "-"
                                       << "-"
                                       << "-";
    }
    void cardInfo()
    {
        QFETCH(QString, content);
        QFETCH(QString, nodes);
        QFETCH(QString, level);
        QFETCH(QString, description);
        const PlanCardInfo info = StoreFormat::cardInfo(content);
        QCOMPARE(info.nodeTag.value_or(QStringLiteral("-")), nodes);
        QCOMPARE(info.levelTag.value_or(QStringLiteral("-")), level);
        QCOMPARE(info.description.value_or(QStringLiteral("-")), description);
    }

    // The amount due never goes below 0 nor above the price.
    void amountDue_data()
    {
        // A coupon of -1 in this column means no coupon and is turned into nullopt below; any
        // other value is passed as the coupon's worth in fen.
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("coupon");
        QTest::addColumn<qint64>("due");
        QTest::newRow("no coupon") << qint64(1500) << qint64(-1) << qint64(1500);
        QTest::newRow("ten off") << qint64(1500) << qint64(1000) << qint64(500);
        QTest::newRow("worth more than the price") << qint64(1500) << qint64(2000) << qint64(0);
        QTest::newRow("worth exactly the price") << qint64(1500) << qint64(1500) << qint64(0);
        QTest::newRow("worth nothing") << qint64(1500) << qint64(0) << qint64(1500);
        // A negative coupon worth leaves the price unchanged rather than raising it.
        QTest::newRow("negative value adds nothing") << qint64(1500) << qint64(-50) << qint64(1500);
    }
    void amountDue()
    {
        QFETCH(qint64, price);
        QFETCH(qint64, coupon);
        QFETCH(qint64, due);
        const std::optional<qint64> value = coupon == -1 ? std::nullopt : std::optional<qint64>(coupon);
        QCOMPARE(StoreFormat::amountDue(price, value), due);
    }

    // Rows from the store's own figures, floating-point results included.
    void savings_data()
    {
        // best is the period with the largest saving against the monthly price, recommended is a
        // second period the ranking suggests, and quarterLine is the quarterly per-month text.
        // Example: 2000 fen a month, 5400 a quarter and 19200 a year give 1800 and 1600 fen a
        // month. Those are savings of 10 and 20 per cent, so yearly is best and quarterly is
        // recommended.
        QTest::addColumn<Plan>("plan");
        QTest::addColumn<QString>("best");
        QTest::addColumn<QString>("recommended");
        QTest::addColumn<QString>("quarterLine");
        QTest::newRow("10 and 20 per cent") << planWith(2000, 5400, {}, 19200) << "yearly"
                                            << "quarterly"
                                            << "¥18.00/月  省10%";
        // 5880 / 3 = 1960 fen a month saves 2 per cent, and 5820 saves 3; neither is recommended.
        // 5760 / 3 = 1920 saves a computed 4.0000000000000036, just above 4, and is recommended.
        QTest::newRow("2 per cent is no recommendation") << planWith(2000, 5880, {}, 19200) << "yearly"
                                                         << "none"
                                                         << "¥19.60/月  省2%";
        QTest::newRow("nominal 4 per cent is above 4") << planWith(2000, 5760, {}, 19200) << "yearly"
                                                       << "quarterly"
                                                       << "¥19.20/月  省4%";
        QTest::newRow("3 per cent") << planWith(2000, 5820, {}, 19200) << "yearly"
                                    << "none"
                                    << "¥19.40/月  省3%";
        // Without a monthly price, or with one of 0, no saving can be computed: there is no best
        // period, no recommendation, and no saving part in the line.
        QTest::newRow("no monthly price") << planWith({}, 5400, {}, 19200) << "none"
                                          << "none"
                                          << "¥18.00/月";
        QTest::newRow("monthly price 0") << planWith(0, 5400, {}, 19200) << "none"
                                         << "none"
                                         << "¥18.00/月";
        // 6300 / 3 = 2100 fen a month costs more than monthly, so the line has no saving part and
        // the quarter is not recommended.
        QTest::newRow("dearer per month") << planWith(2000, 6300, {}, 19200) << "yearly"
                                          << "none"
                                          << "¥21.00/月";
        // Quarterly and half-yearly both work out to 900 fen a month, a 10 per cent saving. The
        // tie makes the earlier period best, and the other one is recommended.
        QTest::newRow("equal savings keep period order") << planWith(1000, 2700, 5400, {}) << "quarterly"
                                                         << "halfYearly"
                                                         << "¥9.00/月  省10%";
        // A 1 fen quarter is 0.33 fen a month, shown as ¥0.00, with a saving that rounds to 100
        // per cent; no recommendation follows.
        QTest::newRow("a tiny price saves nearly all") << planWith(10000, 1, {}, {}) << "quarterly"
                                                       << "none"
                                                       << "¥0.00/月  省100%";
    }
    void savings()
    {
        QFETCH(Plan, plan);
        QFETCH(QString, best);
        QFETCH(QString, recommended);
        QFETCH(QString, quarterLine);
        const PlanSavings ranking = StoreFormat::rankSavings(plan);
        QCOMPARE(periodName(ranking.best), best);
        QCOMPARE(periodName(ranking.recommended), recommended);
        // Every row above has a quarterly price, so the dereference is valid here.
        const qint64 quarter = *plan.quarterPrice;
        QCOMPARE(StoreFormat::perMonthText(quarter, 3, StoreFormat::saving(plan, SubscriptionPeriod::quarterly)),
                 quarterLine);
    }

    // The figures the ranking compares, exactly as computed.
    void savingValues()
    {
        // These savings are doubles from the price division and fall just short of 10 and 20; the
        // ranking and the rounding work on these exact values.
        const Plan p = planWith(2000, 5400, {}, 19200);
        QCOMPARE(*StoreFormat::saving(p, SubscriptionPeriod::quarterly), 9.999999999999998);
        QCOMPARE(*StoreFormat::saving(p, SubscriptionPeriod::yearly), 19.999999999999996);
        QCOMPARE(*StoreFormat::saving(planWith(2000, 5760, {}, {}), SubscriptionPeriod::quarterly), 4.0000000000000036);
        // Monthly is the baseline and has no saving, and a period without a price has none either.
        QVERIFY(!StoreFormat::saving(p, SubscriptionPeriod::monthly));
        QVERIFY(!StoreFormat::saving(p, SubscriptionPeriod::halfYearly)); // no price
    }

    // The per-month figure is the exact quotient rounded, a tie away from zero.
    void perMonthRounding()
    {
        // 3 fen over 6 months is 0.5 fen, a tie rounded away from zero to ¥0.01; 1 fen over 6 is
        // 0.17 fen and rounds to ¥0.00.
        QCOMPARE(StoreFormat::perMonthText(3, 6, std::nullopt), QStringLiteral("¥0.01/月")); // 0.005 yuan
        QCOMPARE(StoreFormat::perMonthText(1, 6, std::nullopt), QStringLiteral("¥0.00/月"));
        // 19.999999999999996 still prints as 20 per cent and 12.5 rounds to 13; 5000 / 3 = 1666.67
        // fen prints as ¥16.67.
        QCOMPARE(StoreFormat::perMonthText(19200, 12, 19.999999999999996), QStringLiteral("¥16.00/月  省20%"));
        QCOMPARE(StoreFormat::perMonthText(5000, 3, 12.5), QStringLiteral("¥16.67/月  省13%")); // halves upwards
    }

    void pricedPeriods()
    {
        // firstPricedPeriod takes the earliest sold period in period order. pricedPeriods lists
        // all sold periods in that order, skipping the unpriced half year.
        const Plan yearly = planWith({}, {}, {}, 19200);
        QCOMPARE(StoreFormat::firstPricedPeriod(yearly), std::optional(SubscriptionPeriod::yearly));
        QCOMPARE(StoreFormat::pricedPeriods(planWith(1, 2, {}, 4, 5)),
                 (QList<SubscriptionPeriod>{SubscriptionPeriod::monthly, SubscriptionPeriod::quarterly,
                                            SubscriptionPeriod::yearly, SubscriptionPeriod::twoYearly}));
        QVERIFY(!StoreFormat::firstPricedPeriod(planWith({}, {}, {}, {})));
    }
};

// The format functions need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestStoreFormat)
#include "tst_store_format.moc"
