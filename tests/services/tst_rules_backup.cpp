/*
 * Checks the rules backup format through RulesBackup::encode and RulesBackup::decode: the exact
 * compact bytes an export writes, a round trip, which loosely formed files still load, which
 * broken route entries are dropped one by one, and which damaged files make decode throw
 * RulesBackupError with a given description. Two helpers build inputs. route fills an AppRoute
 * with an id, a name and an icon letter, and objectWith wraps member text in braces. Each
 * data-driven slot pairs a _data table with a slot that fetches one row, decodes it and compares.
 */
#include <QtTest>

#include "services/rules_backup.h"

namespace {

// Sets only id, name and the upper-cased first UTF-16 unit of the name (for "ChatGPT", "C"); every
// other AppRoute field keeps its default, which the export test expects to appear as action
// "proxy", enabled true and packageName null.
AppRoute route(const QString &id, const QString &name)
{
    AppRoute r;
    r.id = id;
    r.name = name;
    r.iconLetter = name.left(1).toUpper();
    return r;
}

// Builds raw bytes, not parsed JSON, so malformed member text reaches the decoder under test
// exactly as written.
QByteArray objectWith(const QByteArray &members) { return "{" + members + "}"; }

} // namespace

// The rules backup file: the exact bytes an export writes, a round trip that
// gives the lists back unchanged, and a table of damaged files that must each
// be refused as a whole with a description (nothing half-imported).
class TestRulesBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportWritesCompactOrderedObject()
    {
        RulesBackup b;
        b.directRules = {QStringLiteral("intranet.example"), QStringLiteral("10.0.0.0/8")};
        b.proxyRules = {QStringLiteral("谷歌.com")};
        AppRoute r = route(QStringLiteral("chatgpt"), QStringLiteral("ChatGPT"));
        // The colour must come out as an unsigned decimal: 0xff10a37f is written as 4279280511, so
        // it must not pass through a signed 32-bit value, which would make it negative.
        r.iconColor = 0xff10a37fu;
        r.domains = {QStringLiteral("chatgpt.com")};
        r.serverId = 7;
        r.serverName = QStringLiteral("香港 01");
        b.appRoutes = {r};
        // The export time is passed in rather than read from the clock, so the exportedAt text can
        // be compared exactly; 89 ms is written as ".089" and the local time carries no zone
        // suffix.
        const QByteArray bytes = RulesBackup::encode(b, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
        QCOMPARE(
            QString::fromUtf8(bytes),
            QStringLiteral(
                R"({"version":2,"exportedAt":"2026-03-04T05:06:07.089","directRules":["intranet.example","10.0.0.0/8"],"proxyRules":["谷歌.com"],"appRoutes":[{"id":"chatgpt","name":"ChatGPT","iconLetter":"C","iconColor":4279280511,"domains":["chatgpt.com"],"action":"proxy","enabled":true,"serverId":7,"serverName":"香港 01","packageName":null}]})"));
    }

    void emptyExport()
    {
        // An empty backup still writes all three lists as empty arrays, and that output must
        // decode back to empty lists.
        const QByteArray bytes = RulesBackup::encode({}, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        QCOMPARE(
            bytes,
            QByteArray(
                R"({"version":2,"exportedAt":"2026-01-01T00:00:00.000","directRules":[],"proxyRules":[],"appRoutes":[]})"));
        const RulesBackup back = RulesBackup::decode(bytes);
        QVERIFY(back.directRules.isEmpty() && back.proxyRules.isEmpty() && back.appRoutes.isEmpty());
    }

    void roundTripGivesTheListsBack()
    {
        RulesBackup b;
        b.directRules = {QStringLiteral("a.cn"), QStringLiteral("fd00::/8"), QStringLiteral("1.2.3.4")};
        b.proxyRules = {QStringLiteral("x.com"), QStringLiteral("203.0.113.0/24")};
        // This route moves every field away from its default (emoji letter, repeated domain,
        // direct action, disabled, server, package name), while the second route keeps the
        // defaults, so both kinds of values must survive the trip.
        AppRoute full = route(QStringLiteral("custom_1767225600000"), QStringLiteral("🎮 游戏"));
        full.iconLetter = QStringLiteral("🎮");
        full.domains = {QStringLiteral("steam.example"), QStringLiteral("steam.example")};
        full.action = QStringLiteral("direct");
        full.enabled = false;
        full.serverId = 42;
        full.serverName = QStringLiteral("日本 东京");
        full.packageName = QStringLiteral("com.example.game");
        AppRoute bare = route(QStringLiteral("netflix"), QStringLiteral("Netflix"));
        b.appRoutes = {full, bare};
        // Only the three lists are compared afterwards, so the export time does not matter here.
        const RulesBackup back = RulesBackup::decode(RulesBackup::encode(b, QDateTime::currentDateTime()));
        QCOMPARE(back.directRules, b.directRules);
        QCOMPARE(back.proxyRules, b.proxyRules);
        // Compares whole AppRoute lists, so route order and every field of each route count.
        QCOMPARE(back.appRoutes, b.appRoutes);
    }

    void readableFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("direct");
        QTest::addColumn<QStringList>("proxy");
        QTest::addColumn<int>("routes");
        QTest::newRow("no lists at all") << QByteArray("{}") << QStringList() << QStringList() << 0;
        QTest::newRow("null lists") << objectWith(R"("directRules":null,"proxyRules":null,"appRoutes":null)")
                                    << QStringList() << QStringList() << 0;
        // A text version and an array as exportedAt are accepted, so decode does not type-check
        // either key.
        QTest::newRow("version and date not looked at")
            << objectWith(R"("version":"nine","exportedAt":[],"proxyRules":["a.com"])") << QStringList()
            << QStringList{"a.com"} << 0;
        // Rules keep their surrounding blanks: decode does not trim them.
        QTest::newRow("blanks around a rule kept for the notifier to trim")
            << objectWith(R"("directRules":["  b.cn "])") << QStringList{"  b.cn "} << QStringList() << 0;
        QTest::newRow("route with only id and name")
            << objectWith(R"("appRoutes":[{"id":"tg","name":"Telegram"}])") << QStringList() << QStringList() << 1;
        QTest::newRow("duplicates are the notifiers' business")
            << objectWith(R"("proxyRules":["a.com","a.com"])") << QStringList() << QStringList{"a.com", "a.com"} << 0;
        // A leading UTF-8 byte order mark is skipped before parsing.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"proxyRules\":[\"a.com\"]}") << QStringList()
                                         << QStringList{"a.com"} << 0;
    }
    void readableFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, direct);
        QFETCH(QStringList, proxy);
        QFETCH(int, routes);
        const RulesBackup b = RulesBackup::decode(file);
        QCOMPARE(b.directRules, direct);
        QCOMPARE(b.proxyRules, proxy);
        // Only the number of routes is compared; their contents are covered by the round trip.
        QCOMPARE(b.appRoutes.size(), routes);
    }

    // One damaged route costs only itself: it is skipped and the rest is
    // taken; the file's entries are still counted, the damaged ones included.
    void unreadableRoutesSkipped_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("taken"); // route ids
        QTest::addColumn<int>("entries");
        QTest::newRow("route not an object")
            << objectWith(R"("appRoutes":[{"id":"a","name":"A"},"b"])") << QStringList{"a"} << 2;
        QTest::newRow("route without a name")
            << objectWith(R"("appRoutes":[{"id":"a"},{"id":"b","name":"B"}])") << QStringList{"b"} << 2;
        // One field of the wrong JSON kind drops the whole route instead of falling back to that
        // field's default.
        QTest::newRow("route with a wrong kind")
            << objectWith(R"("appRoutes":[{"id":"a","name":"A","enabled":"yes"}])") << QStringList() << 1;
        QTest::newRow("route domains of numbers")
            << objectWith(R"("appRoutes":[{"id":"a","name":"A","domains":[1]}])") << QStringList() << 1;
        // Five entries: an object with a numeric id and no name, null, two good routes and an
        // empty array; the two good ones are taken in file order and routeEntries counts all five.
        QTest::newRow("several among good ones")
            << objectWith(
                   R"("proxyRules":["a.com"],"appRoutes":[{"id":1},null,{"id":"tg","name":"Telegram"},[],{"id":"gh","name":"GitHub"}])")
            << QStringList{"tg", "gh"} << 5;
    }
    void unreadableRoutesSkipped()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, taken);
        QFETCH(int, entries);
        const RulesBackup b = RulesBackup::decode(file);
        QStringList ids;
        for (const AppRoute &r : b.appRoutes)
            ids << r.id;
        QCOMPARE(ids, taken);
        // routeEntries is a qsizetype, so the int column is converted before comparing.
        QCOMPARE(b.routeEntries, qsizetype(entries));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("description");
        // A valid export with two rules and no routes, used as the base for the truncated and
        // doubled rows.
        const QByteArray good = RulesBackup::encode({{QStringLiteral("a.cn")}, {QStringLiteral("b.com")}, {}},
                                                    QDateTime::currentDateTime());
        QTest::newRow("empty") << QByteArray() << "文件为空";
        // A file of only blanks is reported the same way as an empty one.
        QTest::newRow("only blanks") << QByteArray(" \n\t") << "文件为空";
        // Dropping the last three bytes cuts off closing brackets, so the text no longer parses.
        QTest::newRow("truncated") << good.left(good.size() - 3) << "文件不是有效的 JSON";
        QTest::newRow("not JSON") << QByteArray("directRules = a.cn") << "文件不是有效的 JSON";
        // Text after the first complete object is not tolerated.
        QTest::newRow("two documents") << good + good << "文件不是有效的 JSON";
        // A number that overflows a double is reported as invalid JSON, not taken as infinity or
        // as a wrong kind.
        QTest::newRow("number past a double") << objectWith(R"("proxyRules":["a.com",1e999])") << "文件不是有效的 JSON";
        QTest::newRow("an array") << QByteArray(R"(["a.cn"])") << "文件内容不是 JSON 对象";
        QTest::newRow("a text") << QByteArray(R"("a.cn")") << "文件内容不是 JSON 对象";
        // UTF-8 validity gets its own description, separate from the JSON error.
        QTest::newRow("invalid UTF-8 byte")
            << QByteArray("{\"proxyRules\":[\"a\xff.com\"]}") << "文件不是有效的 UTF-8 文本";
        // An overlong encoding is refused like any other invalid byte sequence.
        QTest::newRow("overlong UTF-8") << QByteArray("{\"proxyRules\":[\"\xC0\xAF\"]}") << "文件不是有效的 UTF-8 文本";
        // The length is given explicitly because the data holds NUL bytes, which the char-pointer
        // constructor would stop at.
        QTest::newRow("UTF-16 file") << QByteArray("\xFF\xFE{\0}\0", 6) << "文件不是有效的 UTF-8 文本";
        // The bytes are valid UTF-8 but the escape names a lone surrogate, which is refused as
        // invalid JSON.
        QTest::newRow("lone surrogate escape") << objectWith(R"("proxyRules":["\ud800.com"])") << "文件不是有效的 JSON";
        QTest::newRow("over the size cap")
            << QByteArray("{\"proxyRules\":[]}" + QByteArray(RulesBackup::maxFileBytes, ' '))
            << "文件超过 1 MB，不是规则备份";
        QTest::newRow("direct rules an object") << objectWith(R"("directRules":{"a":"b"})") << "directRules 不是列表";
        QTest::newRow("proxy rules a text") << objectWith(R"("proxyRules":"a.com")") << "proxyRules 不是列表";
        QTest::newRow("routes an object") << objectWith(R"("appRoutes":{})") << "appRoutes 不是列表";
        // Item positions in the description count from 1: the second entry is reported as item 2.
        QTest::newRow("rule a number") << objectWith(R"("proxyRules":["a.com",5])") << "proxyRules 第 2 项不是文本";
        QTest::newRow("rule null") << objectWith(R"("directRules":[null])") << "directRules 第 1 项不是文本";
        QTest::newRow("rule not a domain")
            << objectWith(R"("proxyRules":["a.com","not a domain"])") << "proxyRules 第 2 项不是有效的域名、IP 或 CIDR";
        QTest::newRow("rule a bad range")
            << objectWith(R"("directRules":["10.0.0.0/33"])") << "directRules 第 1 项不是有效的域名、IP 或 CIDR";
        QTest::newRow("rule that would break the PAC script")
            << objectWith("\"proxyRules\":[\"a.com\\\":1};alert(1);//\"]")
            << "proxyRules 第 1 项不是有效的域名、IP 或 CIDR";
        // An empty string fails the rule check too.
        QTest::newRow("empty rule") << objectWith(R"("proxyRules":[""])")
                                    << "proxyRules 第 1 项不是有效的域名、IP 或 CIDR";
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, description);
        try {
            RulesBackup::decode(file);
            // Reaching this line means decode returned normally, which fails the row.
            QFAIL("the file was accepted");
        } catch (const RulesBackupError &e) {
            QCOMPARE(e.description(), description);
            // The same description must also come back as the UTF-8 text of what().
            QCOMPARE(QString::fromUtf8(e.what()), description);
        }
    }
};

QTEST_GUILESS_MAIN(TestRulesBackup)
#include "tst_rules_backup.moc"
