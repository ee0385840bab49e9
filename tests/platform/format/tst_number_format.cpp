/*
 * Checks NumberFormat's exact integer formatting. fixed() divides num by den and prints the
 * quotient at a given number of decimals, rounding half away from zero. The money, traffic and
 * parsing helpers are held to the same rule. Each *_data slot lists inputs and expected results,
 * and the slot of the same name makes one call per row.
 */
#include <QtTest>

#include "platform/format/number_format.h"

#include <limits>

// Shown money and traffic must be the nearest value to the exact quotient; the
// rows with ties, carries and values binary doubles get wrong (1.005) are the
// ones that catch a floating-point shortcut.
class TestNumberFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void fixed_data()
    {
        QTest::addColumn<qint64>("num");
        QTest::addColumn<qint64>("den");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain fen") << qint64(1234) << qint64(100) << 2 << "12.34";
        QTest::newRow("zero") << qint64(0) << qint64(100) << 2 << "0.00";
        // 12345/1000 is 12.345, exactly halfway between 12.34 and 12.35, and the tie goes away
        // from zero.
        QTest::newRow("tie goes up") << qint64(12345) << qint64(1000) << 2 << "12.35";
        // -12.345 also ties away from zero, to -12.35, not toward positive infinity.
        QTest::newRow("negative tie goes down") << qint64(-12345) << qint64(1000) << 2 << "-12.35";
        QTest::newRow("below tie") << qint64(12344) << qint64(1000) << 2 << "12.34";
        // The double nearest 1.005 lies slightly below it, so rounding a double gives 1.00. The
        // exact quotient gives 1.01.
        QTest::newRow("1.005 exact, not binary") << qint64(1005) << qint64(1000) << 2 << "1.01";
        // 9.995 rounds to 10.00: the carry runs through both decimals into a new integer digit.
        QTest::newRow("carry through nines") << qint64(9995) << qint64(1000) << 2 << "10.00";
        QTest::newRow("carry with no decimals") << qint64(9995) << qint64(10) << 0 << "1000";
        QTest::newRow("no decimals tie negative") << qint64(-5) << qint64(2) << 0 << "-3";
        QTest::newRow("one third") << qint64(1) << qint64(3) << 2 << "0.33";
        QTest::newRow("two thirds") << qint64(2) << qint64(3) << 2 << "0.67";
        QTest::newRow("negative rounding to zero has no sign") << qint64(-1) << qint64(1000) << 2 << "0.00";
        // The sign comes from num and den together: 5/-100 is negative and -5/-100 is positive.
        QTest::newRow("negative denominator") << qint64(5) << qint64(-100) << 2 << "-0.05";
        QTest::newRow("both negative") << qint64(-5) << qint64(-100) << 2 << "0.05";
        QTest::newRow("1 GiB in GB") << qint64(1073741824) << qint64(1073741824) << 2 << "1.00";
        // 1048575/1024 is 1023.999..., which rounds up to 1024.0 at one decimal.
        QTest::newRow("just below 1 MiB in KB") << qint64(1048575) << qint64(1024) << 1 << "1024.0";
        QTest::newRow("512 B in KB") << qint64(512) << qint64(1024) << 1 << "0.5";
        // int64 min has no positive qint64 counterpart, so taking the magnitude by negating num
        // could not produce this text.
        QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << qint64(1) << 0 << "-9223372036854775808";
        // (2^63-1)/2^30 is 2^33 less about 9.3e-10, so it rounds to 8589934592.00. Multiplying num
        // by 100 before dividing would not fit in qint64.
        QTest::newRow("int64 max in GB") << std::numeric_limits<qint64>::max() << (qint64(1) << 30) << 2
                                         << "8589934592.00";
        QTest::newRow("many decimals") << qint64(1) << qint64(8) << 3 << "0.125";
    }
    void fixed()
    {
        QFETCH(qint64, num);
        QFETCH(qint64, den);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(NumberFormat::fixed(num, den, decimals), text);
    }

    void roundDiv_data()
    {
        QTest::addColumn<qint64>("num");
        QTest::addColumn<qint64>("den");
        QTest::addColumn<qint64>("result");
        // roundDiv gives the integer quotient rounded half away from zero. For example, -5/3 is
        // about -1.67, giving -2, and 0 over a negative den is plain 0.
        QTest::newRow("exact") << qint64(10) << qint64(5) << qint64(2);
        QTest::newRow("tie up") << qint64(5) << qint64(2) << qint64(3);
        QTest::newRow("tie down negative") << qint64(-5) << qint64(2) << qint64(-3);
        QTest::newRow("below half") << qint64(4) << qint64(3) << qint64(1);
        QTest::newRow("above half negative") << qint64(-5) << qint64(3) << qint64(-2);
        QTest::newRow("zero") << qint64(0) << qint64(-7) << qint64(0);
    }
    void roundDiv()
    {
        QFETCH(qint64, num);
        QFETCH(qint64, den);
        QFETCH(qint64, result);
        QCOMPARE(NumberFormat::roundDiv(num, den), result);
    }

    void roundHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("result");
        QTest::newRow("half up") << 2.5 << qint64(3);
        QTest::newRow("half down negative") << -2.5 << qint64(-3);
        QTest::newRow("below half") << 2.49 << qint64(2);
        // NaN has no nearest integer, so the expected result is 0.
        QTest::newRow("nan") << std::nan("") << qint64(0);
    }
    void roundHalfAwayFromZero()
    {
        QFETCH(double, value);
        QFETCH(qint64, result);
        QCOMPARE(NumberFormat::roundHalfAwayFromZero(value), result);
    }

    void moneyAndTraffic()
    {
        // yuan takes an amount in fen, hundredths of a yuan, and prints two decimals: 1250 gives
        // 12.50. yuanWithSign adds a ¥ prefix.
        QCOMPARE(NumberFormat::yuan(1250), QStringLiteral("12.50"));
        QCOMPARE(NumberFormat::yuan(-5), QStringLiteral("-0.05"));
        QCOMPARE(NumberFormat::yuanWithSign(0), QStringLiteral("¥0.00"));
        QCOMPARE(NumberFormat::yuanWithSign(1234), QStringLiteral("¥12.34"));
        // bytesIn divides by 2 to the given power: 3<<29 bytes over 2^30 is 1.5, printed as 1.50
        // at two decimals.
        QCOMPARE(NumberFormat::bytesIn(qint64(3) << 29, 30, 2), QStringLiteral("1.50"));
        QCOMPARE(NumberFormat::bytesIn(1048576, 20, 2), QStringLiteral("1.00"));
        QCOMPARE(NumberFormat::bytesIn(1536, 10, 1), QStringLiteral("1.5"));
    }

    // The traffic texts of the screens differ only in their step tables and
    // separator; rows cover the step edges, the zero rule and a tie.
    void bytesText_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        const qint64 GiB = qint64(1) << 30;
        QTest::newRow("with bytes: zero") << "B" << qint64(0) << "0 B";
        // Zero and negative counts both print 0 B.
        QTest::newRow("with bytes: negative") << "B" << qint64(-7) << "0 B";
        QTest::newRow("with bytes: 1023") << "B" << qint64(1023) << "1023 B";
        QTest::newRow("with bytes: 1024") << "B" << qint64(1024) << "1.0 KB";
        QTest::newRow("with bytes: 1536") << "B" << qint64(1536) << "1.5 KB";
        QTest::newRow("with bytes: 2^20") << "B" << (qint64(1) << 20) << "1.0 MB";
        QTest::newRow("with bytes: 2^30") << "B" << GiB << "1.00 GB";
        QTest::newRow("with bytes: no TB step") << "B" << 5 * (GiB << 10) << "5120.00 GB";
        QTest::newRow("KB first: 512 B") << "KB" << qint64(512) << "0.5 KB";
        QTest::newRow("KB first: 1 B") << "KB" << qint64(1) << "0.0 KB";
        // The zero text stays 0 B even when the table has no B entry.
        QTest::newRow("KB first: zero") << "KB" << qint64(0) << "0 B";
        // 1310720 is 1.25 × 2^20. At one decimal that is a tie, rounded away from zero to 1.3.
        QTest::newRow("KB first: MB tie 1.25 up") << "KB" << qint64(1310720) << "1.3 MB"; // exactly 1.25 MiB
        QTest::newRow("KB first: GB tie 1.125 up") << "KB" << GiB * 9 / 8 << "1.13 GB";
        // 2^30 - 1 stays below the GB step, so MB is used. 1023.999... then rounds to 1024.0
        // rather than moving up a unit.
        QTest::newRow("KB first: just below 2^30") << "KB" << GiB - 1 << "1024.0 MB";
        // Without a third argument, number and unit are joined by a space. This row passes an
        // empty separator instead.
        QTest::newRow("no separator") << "none" << qint64(1048575) << "1024.0KB";
        QTest::newRow("no separator: zero") << "none" << qint64(0) << "0B";
        // int64 max in the KB table takes the GB step: (2^63-1)/2^30 rounds to 8589934592.00
        // without overflow.
        QTest::newRow("int64 max") << "KB" << std::numeric_limits<qint64>::max() << "8589934592.00 GB";
    }
    void bytesText()
    {
        QFETCH(QString, table);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // An entry is {shift, decimals, unit}. The largest entry whose 2^shift does not exceed the
        // count is used, and the first entry also covers anything below it. The last entry has no
        // upper bound, so 5 TiB prints as 5120.00 GB.
        if (table == QLatin1String("B"))
            QCOMPARE(NumberFormat::bytesText(bytes, {{0, 0, "B"}, {10, 1, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}}), text);
        else if (table == QLatin1String("KB"))
            QCOMPARE(NumberFormat::bytesText(bytes, {{10, 1, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}}), text);
        else
            QCOMPARE(NumberFormat::bytesText(bytes, {{0, 0, "B"}, {10, 1, "KB"}, {20, 1, "MB"}, {30, 2, "GB"}}, u""),
                     text);
    }

    // The number alone, its unit chosen by the same steps.
    void bytesAmount()
    {
        // The KB entry has no decimals, so 300 bytes (0.29 KB, below the first step) shows as 0.
        // The result keeps number and unit apart.
        const auto steps = {NumberFormat::ByteUnit{10, 0, "KB"}, NumberFormat::ByteUnit{20, 1, "MB"},
                            NumberFormat::ByteUnit{30, 2, "GB"}, NumberFormat::ByteUnit{40, 2, "TB"}};
        const auto kb = NumberFormat::bytesAmount(300, steps);
        QCOMPARE(kb.number, QStringLiteral("0"));
        QCOMPARE(kb.unit, QStringLiteral("KB"));
        const auto mb = NumberFormat::bytesAmount(5 << 20, steps);
        QCOMPARE(mb.number + mb.unit, QStringLiteral("5.0MB"));
        const auto tb = NumberFormat::bytesAmount(qint64(1) << 40, steps);
        QCOMPARE(tb.number + tb.unit, QStringLiteral("1.00TB"));
    }

    void scaledFromDecimalText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        // scaledFromDecimalText reads decimal text as an integer count of 10^-scale units,
        // rounding extra digits half away from zero. For example, 19.995 at scale 2 is 1999.5,
        // which gives 2000.
        QTest::newRow("yuan to fen") << "19.99" << 2 << true << qint64(1999);
        QTest::newRow("tie rounds up") << "19.995" << 2 << true << qint64(2000);
        // -0.005 at scale 2 is -0.5, a tie, so it rounds to -1.
        QTest::newRow("negative tie rounds down") << "-0.005" << 2 << true << qint64(-1);
        QTest::newRow("below tie cut") << "0.0049" << 2 << true << qint64(0);
        QTest::newRow("half") << "0.5" << 2 << true << qint64(50);
        QTest::newRow("integer") << "3" << 2 << true << qint64(300);
        // Surrounding blanks are allowed, and a point with digits on only one side still parses.
        QTest::newRow("blanks around") << "  3 " << 2 << true << qint64(300);
        QTest::newRow("leading point") << ".5" << 2 << true << qint64(50);
        QTest::newRow("trailing point") << "5." << 2 << true << qint64(500);
        QTest::newRow("plus sign") << "+1.2" << 1 << true << qint64(12);
        QTest::newRow("letters") << "abc" << 2 << false << qint64(0);
        QTest::newRow("empty") << "" << 2 << false << qint64(0);
        QTest::newRow("sign only") << "-" << 2 << false << qint64(0);
        QTest::newRow("exponent") << "1e3" << 2 << false << qint64(0);
        QTest::newRow("two points") << "1.2.3" << 2 << false << qint64(0);
        // Twenty nines already exceed qint64 max (about 9.22e18), so the parse reports no value
        // rather than a wrapped one.
        QTest::newRow("too large") << "99999999999999999999" << 2 << false << qint64(0);
    }
    void scaledFromDecimalText()
    {
        QFETCH(QString, text);
        QFETCH(int, scale);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const auto got = NumberFormat::scaledFromDecimalText(text, scale);
        // An invalid text yields an empty optional, so the value is compared only for valid rows.
        QCOMPARE(got.has_value(), valid);
        if (valid)
            QCOMPARE(*got, value);
    }
};

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_number_format.moc"
