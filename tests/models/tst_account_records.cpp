// Account records: how the panel's loose values become UserInfo and
// SubscribeInfo, and the cache form round trip.

#include "models/backpack.h"
#include "models/panel_values.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTest>

// Checks how the panel's loose JSON becomes UserInfo, SubscribeInfo and BackpackResult, and how
// the cache form reads back what it wrote. Each table-driven check is a pair: the _data slot adds
// named rows, and the slot of the same name without the suffix fetches the columns and runs the
// assertion once per row. Fields that must have a certain JSON kind throw JsonError when they have
// another kind. Fields read leniently (money, class_name, flags) fall back to a default instead.
// The metatype declaration here is what lets std::optional<qint64> be a QTest column.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// JSON written with single quotes (keeps the tables readable).
Json j(QByteArray text) { return parseJson(text.replace('\'', '"')); }

// Builds the expected instant from a wall-clock time in the machine's own zone, so rows for
// zoneless panel dates hold whatever zone the suite runs in.
qint64 localSeconds(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
}

} // namespace

class TestAccountRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode sends QStandardPaths to test-only locations, so nothing here touches the real
    // user's folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The money field becomes whole hundredths (fen), rounded half away from zero and read from
    // its decimal text rather than from a double. That is why 1.005 gives 101 even as a JSON
    // number, since the double nearest 1.005 lies just below the tie, and why -0.125 gives -13.
    // Text that is no number, a boolean, or a missing key all give 0 instead of an error.
    void moneyBecomesFen_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("fen");
        QTest::newRow("text 19.99 rounds, not cuts") << QByteArray("{'money':'19.99'}") << qint64(1999);
        QTest::newRow("number 0.5") << QByteArray("{'money':0.5}") << qint64(50);
        QTest::newRow("integer 12") << QByteArray("{'money':12}") << qint64(1200);
        QTest::newRow("text that is no number") << QByteArray("{'money':'abc'}") << qint64(0);
        QTest::newRow("missing") << QByteArray("{}") << qint64(0);
        QTest::newRow("tie away from zero 1.005") << QByteArray("{'money':'1.005'}") << qint64(101);
        QTest::newRow("number 1.005 read from its text") << QByteArray("{'money':1.005}") << qint64(101);
        QTest::newRow("below the tie 0.004") << QByteArray("{'money':'0.004'}") << qint64(0);
        QTest::newRow("negative tie") << QByteArray("{'money':'-0.125'}") << qint64(-13);
        QTest::newRow("blanks around") << QByteArray("{'money':' 3.10 '}") << qint64(310);
        QTest::newRow("exponent") << QByteArray("{'money':'1.5e2'}") << qint64(15000);
        QTest::newRow("boolean") << QByteArray("{'money':true}") << qint64(0);
    }
    void moneyBecomesFen()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, fen);
        QCOMPARE(UserInfo::fromPanel(j(json)).balance, fen);
    }

    // Only an enable of exactly 0 marks the account banned; a missing key or any other integer,
    // such as 2, leaves it unbanned.
    void bannedFlag_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("banned");
        QTest::newRow("enable missing") << QByteArray("{}") << false;
        QTest::newRow("enable 0") << QByteArray("{'enable':0}") << true;
        QTest::newRow("enable 1") << QByteArray("{'enable':1}") << false;
        QTest::newRow("enable 2") << QByteArray("{'enable':2}") << false;
    }
    void bannedFlag()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, banned);
        QCOMPARE(UserInfo::fromPanel(j(json)).banned, banned);
    }

    // Dates without a zone are local time. Both zoned rows name the same instant, because 08:00 at
    // +08:00 is midnight UTC, so both expect 1704067200. A word or an empty text gives no date
    // rather than an error.
    void panelDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("seconds");
        QTest::newRow("blank separated local time")
            << QStringLiteral("2027-06-30 23:59:59") << std::optional<qint64>(localSeconds(2027, 6, 30, 23, 59, 59));
        QTest::newRow("T separated local time")
            << QStringLiteral("2027-06-30T08:00:00") << std::optional<qint64>(localSeconds(2027, 6, 30, 8, 0, 0));
        QTest::newRow("UTC zone") << QStringLiteral("2024-01-01T00:00:00Z") << std::optional<qint64>(1704067200);
        QTest::newRow("offset zone") << QStringLiteral("2024-01-01 08:00:00+08:00")
                                     << std::optional<qint64>(1704067200);
        QTest::newRow("a word") << QStringLiteral("forever") << std::optional<qint64>();
        QTest::newRow("empty") << QString() << std::optional<qint64>();
    }
    void panelDates()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, seconds);
        Json user = Json::object();
        user["class_expire"] = toJson(text);
        QCOMPARE(UserInfo::fromPanel(user).expiredAt, seconds);
    }

    // Here '5' becomes 500 fen, the empty class_expire gives no expiry, and fields absent from the
    // object take their defaults (no telegram id, zero commission, reminders off).
    void userFromPanel()
    {
        const UserInfo u = UserInfo::fromPanel(
            j("{'id':7,'email':'a@b.c','transfer_enable':1073741824,"
              "'class_expire':'','money':'5','class':3,'class_name':'','node_connector':2,'uuid':'u-1'}"));
        QCOMPARE(u.id, std::optional<std::int64_t>(7));
        QCOMPARE(u.email, QStringLiteral("a@b.c"));
        QCOMPARE(u.transferEnable, std::int64_t(1073741824));
        QCOMPARE(u.expiredAt, std::nullopt);
        QCOMPARE(u.balance, std::int64_t(500));
        QCOMPARE(u.planId, std::optional<std::int64_t>(3));
        QCOMPARE(u.planName, std::nullopt); // empty class_name
        QCOMPARE(u.deviceLimit, std::int64_t(2));
        QCOMPARE(u.uuid, QStringLiteral("u-1"));
        QCOMPARE(u.commissionBalance, std::int64_t(0));
        QCOMPARE(u.telegramId, std::nullopt);
        QVERIFY(!u.remindExpire && !u.remindTraffic);
        // A class_name of another kind counts as none rather than failing.
        QCOMPARE(UserInfo::fromPanel(j("{'class_name':5}")).planName, std::nullopt);
    }

    // Each row carries one field of a kind fromPanel does not accept. The read throws instead of
    // defaulting. Even 1.0 for transfer_enable is refused, so the field must be a JSON integer and
    // not merely an integral value.
    void wrongKindsFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("transfer_enable as text") << QByteArray("{'transfer_enable':'10'}");
        QTest::newRow("transfer_enable as real") << QByteArray("{'transfer_enable':1.0}");
        QTest::newRow("email as number") << QByteArray("{'email':5}");
        QTest::newRow("class_expire as number") << QByteArray("{'class_expire':1700000000}");
        QTest::newRow("id as text") << QByteArray("{'id':'7'}");
        QTest::newRow("enable as boolean") << QByteArray("{'enable':true}");
        QTest::newRow("not an object") << QByteArray("[1,2]");
    }
    void wrongKindsFail()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonError, UserInfo::fromPanel(j(json)));
    }

    // The cache writes boolean fields as the integers 1 and 0. A full record survives dumpJson
    // followed by parseJson unchanged.
    void userCacheRoundTrip()
    {
        UserInfo u;
        u.id = 9;
        u.email = QStringLiteral("x@y.z");
        u.transferEnable = 5;
        u.expiredAt = 1800000000;
        u.balance = 1999;
        u.commissionBalance = 3;
        u.planId = 2;
        u.planName = QStringLiteral("年付");
        u.deviceLimit = 4;
        u.banned = true;
        u.uuid = QStringLiteral("uu");
        u.telegramId = 42;
        u.remindExpire = true;
        u.remindTraffic = false;
        const Json cache = u.toCacheJson();
        QVERIFY(cache.at("banned") == Json(1));
        QVERIFY(cache.at("remind_traffic") == Json(0));
        QCOMPARE(UserInfo::fromCacheJson(parseJson(dumpJson(cache))), u);

        // Absent optionals: id and plan_name left out, the rest written as null.
        UserInfo bare;
        // An empty UserInfo must also come back equal from its own cache form, nulls and omitted
        // keys included.
        const Json bareCache = bare.toCacheJson();
        QVERIFY(!bareCache.contains("id"));
        QVERIFY(!bareCache.contains("plan_name"));
        QVERIFY(bareCache.at("expired_at").is_null());
        QVERIFY(bareCache.at("plan_id").is_null());
        QVERIFY(bareCache.at("telegram_id").is_null());
        QCOMPARE(UserInfo::fromCacheJson(bareCache), bare);
        const std::string keys = bareCache.dump();
        // The dumped text keeps email ahead of transfer_enable, so the cache's key order is part
        // of what this check fixes.
        QVERIFY(keys.find("\"email\"") < keys.find("\"transfer_enable\""));
    }

    // Reading the cache needs uuid and email, and transfer_enable must be an integer; each row
    // breaks one of these and must throw.
    void userCacheNeedsItsCoreFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no uuid") << QByteArray("{'email':'a','transfer_enable':1}");
        QTest::newRow("no email") << QByteArray("{'uuid':'u','transfer_enable':1}");
        QTest::newRow("transfer_enable as text") << QByteArray("{'email':'a','uuid':'u','transfer_enable':'1'}");
    }
    void userCacheNeedsItsCoreFields()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonError, UserInfo::fromCacheJson(j(json)));
    }

    // Cache flags are true only for the integer 1: the boolean true and the integer 2 both read as
    // false. A missing balance reads as 0.
    void userCacheFlagsAreOneOrNot()
    {
        const UserInfo u = UserInfo::fromCacheJson(
            j("{'email':'a','transfer_enable':1,'uuid':'u','banned':true,'remind_expire':2,'remind_traffic':1}"));
        QVERIFY(!u.banned);
        QVERIFY(!u.remindExpire);
        QVERIFY(u.remindTraffic);
        QCOMPARE(u.balance, std::int64_t(0));
    }

    // The copy differs from the original only in the plan name; comparing the whole record against
    // an edited copy proves every other field carried over.
    void copyWithReplacesOnlyThePlanName()
    {
        UserInfo u;
        u.email = QStringLiteral("e");
        u.planName = QStringLiteral("old");
        const UserInfo c = u.copyWith(QStringLiteral("new"));
        QCOMPARE(c.planName, std::optional<QString>(QStringLiteral("new")));
        UserInfo expected = u;
        expected.planName = QStringLiteral("new");
        QCOMPARE(c, expected);
    }

    // fromLoginData reads a flat object. fromPanel reads the nested user object plus a top-level
    // subUrl: missing numbers default to 0 and a missing reset day to none. A missing user, a text
    // u, or a numeric subUrl each throw.
    void subscribeFromLoginDataAndPanel()
    {
        const Json login = j("{'token':'t','class':4,'class_expire':'2024-01-01T00:00:00Z','u':10,'d':20,"
                             "'transfer_enable':300,'node_connector':5,'online_ip_count':9}");
        const SubscribeInfo a = SubscribeInfo::fromLoginData(login);
        QCOMPARE(a.planId, std::optional<std::int64_t>(4));
        QCOMPARE(a.expiredAt, std::optional<std::int64_t>(1704067200));
        QCOMPARE(a.u, std::int64_t(10));
        QCOMPARE(a.d, std::int64_t(20));
        QCOMPARE(a.transferEnable, std::int64_t(300));
        QCOMPARE(a.deviceLimit, std::int64_t(5));
        QCOMPARE(a.aliveIp, std::int64_t(0)); // the login data never carries it
        QCOMPARE(a.subscribeUrl, QString());

        const Json info = j("{'user':{'class':4,'u':1,'online_ip_count':2},'subUrl':'https://s/x'}");
        const SubscribeInfo b = SubscribeInfo::fromPanel(info);
        QCOMPARE(b.aliveIp, std::int64_t(2));
        QCOMPARE(b.subscribeUrl, QStringLiteral("https://s/x"));
        QCOMPARE(b.d, std::int64_t(0));
        QCOMPARE(b.resetDay, std::nullopt);

        QVERIFY_THROWS_EXCEPTION(JsonError, SubscribeInfo::fromPanel(j("{'subUrl':'x'}")));
        QVERIFY_THROWS_EXCEPTION(JsonError, SubscribeInfo::fromPanel(j("{'user':{'u':'1'}}")));
        QVERIFY_THROWS_EXCEPTION(JsonError, SubscribeInfo::fromPanel(j("{'user':{},'subUrl':3}")));
    }

    // The default record writes reset_day as null, and an empty object reads back as the default
    // record.
    void subscribeCacheRoundTrip()
    {
        SubscribeInfo s;
        s.planId = 1;
        s.expiredAt = 99;
        s.u = 1;
        s.d = 2;
        s.transferEnable = 3;
        s.deviceLimit = 4;
        s.aliveIp = 5;
        s.subscribeUrl = QStringLiteral("https://x");
        s.resetDay = 15;
        QCOMPARE(SubscribeInfo::fromCacheJson(parseJson(dumpJson(s.toCacheJson()))), s);
        const Json empty = SubscribeInfo().toCacheJson();
        QVERIFY(empty.at("reset_day").is_null());
        QCOMPARE(SubscribeInfo::fromCacheJson(j("{}")), SubscribeInfo());
    }

    // An entry without shop_name gets the fixed placeholder name, a missing can_switch allows
    // switching, and a null active means no active entry. A standby element that is not an object
    // throws.
    void backpackReading()
    {
        const BackpackResult r = BackpackResult::fromJson(j("{'ret':1,'active':{'id':3,'shop_name':'A'},"
                                                            "'standby':[{'id':4}]}"));
        QVERIFY(r.active);
        QCOMPARE(r.active->shopName, QStringLiteral("A"));
        QCOMPARE(r.standby.size(), 1);
        QCOMPARE(r.standby.at(0).shopName, QStringLiteral("未知套餐"));
        QVERIFY(r.canSwitch); // absent can_switch allows switching
        QVERIFY(!BackpackResult::fromJson(j("{'active':null}")).active);
        QVERIFY_THROWS_EXCEPTION(JsonError, BackpackResult::fromJson(j("{'standby':[1]}")));
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_account_records.moc"
