// Values come back with the type and value they were written with, also after
// reopening the file, which is where QSettings' INI format loses types.
#include "platform/preferences/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// init removes prefs.ini before each test function, so every function starts without a file; the
// temporary directory lives as long as the test object and is shared by all functions.
class TestPreferencesStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With test mode on, nothing resolved through QStandardPaths points at the user's real
    // locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QVERIFY(m_dir.isValid());
        // QFile::remove on a missing file just returns false, so the first function is not
        // affected.
        QFile::remove(path());
    }

    void boolRoundTrip_data();
    void boolRoundTrip();
    void intRoundTrip_data();
    void intRoundTrip();
    void stringRoundTrip_data();
    void stringRoundTrip();
    void listRoundTrip_data();
    void listRoundTrip();
    void otherTypeCountsAsMissing();
    void missingRemoveAndContains();
    void invalidKeyIsRejected();
    void unwritableFileThrows();

private:
    QString path() const { return m_dir.filePath(QStringLiteral("prefs.ini")); }
    // Write with one store, read with a fresh one: nothing cached in memory.
    template <typename Set> std::unique_ptr<PreferencesStore> writeAndReopen(Set set)
    {
        {
            // The inner scope destroys the writing store before the second one opens the file, so
            // the read sees only what reached the file.
            PreferencesStore store(path());
            set(store);
        }
        return std::make_unique<PreferencesStore>(path());
    }

    QTemporaryDir m_dir;
};

void TestPreferencesStore::boolRoundTrip_data()
{
    QTest::addColumn<bool>("value");
    QTest::newRow("false") << false;
    QTest::newRow("true") << true;
}

void TestPreferencesStore::boolRoundTrip()
{
    QFETCH(bool, value);
    auto store = writeAndReopen([&](PreferencesStore &s) { s.setBool(QStringLiteral("orvex_pac_mode"), value); });
    // Comparing against an optional tells a stored false apart from a missing key, which a plain
    // bool could not.
    QCOMPARE(store->getBool(QStringLiteral("orvex_pac_mode")), std::optional<bool>(value));
    // The default applies only to a missing key, not to a stored false.
    QCOMPARE(store->getBool(QStringLiteral("orvex_pac_mode"), !value), value);
}

void TestPreferencesStore::intRoundTrip_data()
{
    QTest::addColumn<qint64>("value");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-42);
    // This value and the max row do not fit in 32 bits, so a narrowing anywhere on the way would
    // show.
    QTest::newRow("login expiry in ms") << qint64(1781000000000);
    QTest::newRow("max") << std::numeric_limits<qint64>::max();
}

void TestPreferencesStore::intRoundTrip()
{
    QFETCH(qint64, value);
    auto store = writeAndReopen([&](PreferencesStore &s) { s.setInt(QStringLiteral("orvex_login_expiry"), value); });
    QCOMPARE(store->getInt(QStringLiteral("orvex_login_expiry")), std::optional<qint64>(value));
    // The default 7 differs from every row's value, so a wrongly applied fallback would fail the
    // comparison.
    QCOMPARE(store->getInt(QStringLiteral("orvex_login_expiry"), 7), value);
}

void TestPreferencesStore::stringRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("unicode") << QStringLiteral("中文 ✓ \U0001F600");
    // This row, the number row and the settings-syntax row hold text that INI storage could retype
    // or reparse; each must come back as the identical QString.
    QTest::newRow("looks like a bool") << QStringLiteral("true");
    QTest::newRow("looks like a number") << QStringLiteral("0");
    QTest::newRow("settings syntax") << QStringLiteral("@Variant(x) ; a=b, \"c\" \\ [g]");
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc");
}

void TestPreferencesStore::stringRoundTrip()
{
    QFETCH(QString, value);
    auto store = writeAndReopen([&](PreferencesStore &s) { s.setString(QStringLiteral("orvex_locale"), value); });
    QCOMPARE(store->getString(QStringLiteral("orvex_locale")), std::optional<QString>(value));
}

void TestPreferencesStore::listRoundTrip_data()
{
    QTest::addColumn<QStringList>("value");
    QTest::newRow("empty list") << QStringList();
    QTest::newRow("one entry") << QStringList{QStringLiteral("example.com")};
    // An empty list and a list holding one empty string must stay distinct after the round trip.
    QTest::newRow("one empty entry") << QStringList{QString()};
    QTest::newRow("json entries") << QStringList{QStringLiteral("{\"id\":\"1\",\"domains\":[\"a\",\"b\"]}"),
                                                 QStringLiteral("[1, 2]")};
    QTest::newRow("unicode and commas") << QStringList{QStringLiteral("规则,一"), QStringLiteral(" spaced "),
                                                       QStringLiteral("10.0.0.0/8")};
}

void TestPreferencesStore::listRoundTrip()
{
    QFETCH(QStringList, value);
    auto store =
        writeAndReopen([&](PreferencesStore &s) { s.setStringList(QStringLiteral("orvex_proxy_rules"), value); });
    QCOMPARE(store->getStringList(QStringLiteral("orvex_proxy_rules")), std::optional<QStringList>(value));
    // contains is true even for the empty-list row, so it reports presence, not content.
    QVERIFY(store->contains(QStringLiteral("orvex_proxy_rules")));
}

void TestPreferencesStore::otherTypeCountsAsMissing()
{
    PreferencesStore store(path());
    // A key holds one typed value: reading it as another type gives nullopt, or the default when
    // one is passed. The later setInt replaces both the value and its type.
    store.setString(QStringLiteral("k"), QStringLiteral("true"));
    QCOMPARE(store.getBool(QStringLiteral("k")), std::nullopt);
    QCOMPARE(store.getBool(QStringLiteral("k"), true), true);
    store.setInt(QStringLiteral("k"), 1);
    QCOMPARE(store.getBool(QStringLiteral("k")), std::nullopt);
    QCOMPARE(store.getString(QStringLiteral("k")), std::nullopt);
    QCOMPARE(store.getStringList(QStringLiteral("k")), std::nullopt);
    QCOMPARE(store.getInt(QStringLiteral("k")), std::optional<qint64>(1));

    // A value not written by this store (hand-edited file) is also missing.
    {
        // The raw QSettings writes key hand in group orvex and flushes when it goes out of scope,
        // before the store reopens the file.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("orvex/hand"), 5);
    }
    PreferencesStore reopened(path());
    QCOMPARE(reopened.getInt(QStringLiteral("hand")), std::nullopt);
}

void TestPreferencesStore::missingRemoveAndContains()
{
    PreferencesStore store(path());
    QCOMPARE(store.getInt(QStringLiteral("orvex_last_server_id")), std::nullopt);
    QVERIFY(!store.contains(QStringLiteral("orvex_last_server_id")));
    store.remove(QStringLiteral("orvex_last_server_id")); // missing: fine

    store.setInt(QStringLiteral("orvex_last_server_id"), 3);
    store.setBool(QStringLiteral("orvex_tun_mode"), false);
    // keys() returns exactly the two stored names; the comparison is order-sensitive, and here
    // insertion order and alphabetical order agree.
    QCOMPARE(store.keys(), (QStringList{"orvex_last_server_id", "orvex_tun_mode"}));
    store.remove(QStringLiteral("orvex_last_server_id"));
    // A fresh store shows that the remove reached the file and that the other key survived it.
    PreferencesStore reopened(path());
    QVERIFY(!reopened.contains(QStringLiteral("orvex_last_server_id")));
    QVERIFY(reopened.contains(QStringLiteral("orvex_tun_mode")));
}

void TestPreferencesStore::invalidKeyIsRejected()
{
    PreferencesStore store(path());
    // A slash, which QSettings treats as a group separator, and an empty key are both rejected
    // with std::invalid_argument, by setters and getters alike.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.setBool(QStringLiteral("a/b"), true));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.getBool(QString()));
}

void TestPreferencesStore::unwritableFileThrows()
{
    // A folder where the file should be: the write cannot be stored.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("blocked.ini"))));
    PreferencesStore store(m_dir.filePath(QStringLiteral("blocked.ini")));
    // Opening the store on the folder succeeds; the error appears only on the write, as
    // PreferencesError.
    QVERIFY_THROWS_EXCEPTION(PreferencesError, store.setBool(QStringLiteral("orvex_pac_mode"), true));
}

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
