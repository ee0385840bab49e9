// Lines of the core's control interface: the traffic stream gives two rates
// per line, and a line the engine cannot trust is skipped rather than shown.

#include "services/singbox_core.h"

#include <QtTest>

#include <optional>
#include <utility>

using Rates = std::optional<std::pair<qint64, qint64>>;
Q_DECLARE_METATYPE(Rates)

class TestSingboxCore : public QObject {
    Q_OBJECT

private slots:
    void trafficLines_data();
    void trafficLines();
};

void TestSingboxCore::trafficLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Rates>("rates");
    const auto rates = [](qint64 up, qint64 down) { return Rates(std::make_pair(up, down)); };
    QTest::newRow("both rates") << QByteArray(R"({"up":1024,"down":52428800})") << rates(1024, 52428800);
    QTest::newRow("missing and null count as 0") << QByteArray(R"({"down":null})") << rates(0, 0);
    QTest::newRow("a real rate is cut to whole bytes") << QByteArray(R"({"up":12.9,"down":1})") << rates(12, 1);
    QTest::newRow("largest whole rate") << QByteArray(R"({"up":9223372036854775807,"down":0})")
                                        << rates(9223372036854775807LL, 0);
    // Nothing a core writes could make the rates wrong: such lines are skipped.
    QTest::newRow("negative") << QByteArray(R"({"up":-1,"down":5})") << Rates();
    QTest::newRow("past the integer range") << QByteArray(R"({"up":18446744073709551615,"down":5})") << Rates();
    QTest::newRow("real past the integer range") << QByteArray(R"({"up":1e300,"down":5})") << Rates();
    QTest::newRow("infinite real") << QByteArray(R"({"up":1,"down":1e999})") << Rates();
    QTest::newRow("text rate") << QByteArray(R"({"up":"7","down":1})") << Rates();
    QTest::newRow("not an object") << QByteArray("[1,2]") << Rates();
    QTest::newRow("not JSON") << QByteArray("{\"up\":") << Rates();
    // The line as the core writes it is read without a JSON value; every
    // other spelling still reads as JSON does.
    QTest::newRow("zeros") << QByteArray(R"({"up":0,"down":0})") << rates(0, 0);
    QTest::newRow("spaces") << QByteArray(R"({ "up": 5, "down": 6 })") << rates(5, 6);
    QTest::newRow("keys the other way round") << QByteArray(R"({"down":6,"up":5})") << rates(5, 6);
    QTest::newRow("another key after") << QByteArray(R"({"up":5,"down":6,"x":1})") << rates(5, 6);
    QTest::newRow("a leading zero is no JSON number") << QByteArray(R"({"up":05,"down":6})") << Rates();
    QTest::newRow("text after the object") << QByteArray(R"({"up":5,"down":6}x)") << Rates();
    QTest::newRow("nineteen digits, in range")
        << QByteArray(R"({"up":1000000000000000000,"down":0})") << rates(1000000000000000000LL, 0);
    QTest::newRow("nineteen digits, one past the range")
        << QByteArray(R"({"up":9223372036854775808,"down":0})") << Rates();
    QTest::newRow("twenty digits") << QByteArray(R"({"up":10000000000000000000,"down":0})") << Rates();
}

void TestSingboxCore::trafficLines()
{
    QFETCH(QByteArray, line);
    QFETCH(Rates, rates);
    QCOMPARE(SingboxCore::parseTrafficLine(line), rates);
}

QTEST_GUILESS_MAIN(TestSingboxCore)
#include "tst_singbox_core.moc"
