// Login storage over a secret store that can be made to fail and a
// preferences file of the test's own.

#include "auth/auth_store.h"
#include "platform/preferences/preferences_store.h"
#include "support/fake_secret_store.h"
#include "support/standin_wait.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every field is set away from its default, with both flags true, so a cache round trip shows that
// each field survives.
UserInfo sampleUser()
{
    UserInfo u;
    u.id = 5;
    u.email = QStringLiteral("a@b.c");
    u.transferEnable = 100;
    u.uuid = QStringLiteral("uuid-1");
    u.banned = true;
    u.remindTraffic = true;
    u.planName = QStringLiteral("套餐");
    return u;
}

SubscribeInfo sampleSub()
{
    SubscribeInfo s;
    s.planId = 2;
    s.u = 7;
    s.subscribeUrl = QStringLiteral("https://s");
    return s;
}

} // namespace

class TestAuthStore : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::shared_ptr<FakeSecretStore> m_secrets;
    std::shared_ptr<PreferencesStore> m_prefs;
    // A fixed clock in milliseconds. The store reads it through a lambda, so a test can move time
    // by changing this field.
    qint64 m_now = 1'800'000'000'000;
    std::unique_ptr<AuthStore> m_store;
    // Numbers each case's preferences and servers files, so every case gets fresh files in the
    // shared temporary folder.
    int m_case = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    // Runs before each test function and rebuilds all three objects. The clock is reset because
    // expiryIsThirtyDays moves it forward.
    void init()
    {
        m_secrets = std::make_shared<FakeSecretStore>();
        m_prefs = std::make_shared<PreferencesStore>(m_dir.filePath(QStringLiteral("prefs%1.ini").arg(++m_case)));
        m_now = 1'800'000'000'000;
        // The lambda reads m_now at each call, so later changes to the field reach the store.
        m_store = std::make_unique<AuthStore>(
            m_secrets, m_prefs, [this] { return m_now; }, m_dir.filePath(QStringLiteral("servers%1.bin").arg(m_case)));
    }

    void keysAreTheDocumentedOnes()
    {
        // Both the exact names and their order are compared.
        QCOMPARE(AuthStore::secretKeys(),
                 (QStringList{QStringLiteral("orvex_auth_token"), QStringLiteral("orvex_email"),
                              QStringLiteral("orvex_sub_cache"), QStringLiteral("orvex_user_cache"),
                              QStringLiteral("orvex_servers_cache"), QStringLiteral("orvex_servers_cache_key")}));
        QCOMPARE(AuthStore::loginExpiryKey, QStringLiteral("orvex_login_expiry"));
    }

    void tokenAndEmail()
    {
        awaitTask(m_store->saveToken(QStringLiteral("tok")));
        awaitTask(m_store->saveEmail(QStringLiteral("  Someone@Example.COM ")));
        QCOMPARE(awaitTask(m_store->getToken()), std::optional<QString>(QStringLiteral("tok")));
        QCOMPARE(awaitTask(m_store->getEmail()), std::optional<QString>(QStringLiteral("someone@example.com")));
        QCOMPARE(m_secrets->entries().value(QStringLiteral("orvex_auth_token")), QStringLiteral("tok"));
    }

    // A missing entry gives nullopt without the wipe that a failed read causes; the unrelated user
    // cache entry stays and removeAll is never called.
    void notFoundIsNoFailure()
    {
        m_secrets->setEntry(QStringLiteral("orvex_user_cache"), QStringLiteral("{}"));
        QCOMPARE(awaitTask(m_store->getToken()), std::nullopt);
        QCOMPARE(awaitTask(m_store->getEmail()), std::nullopt);
        QVERIFY(!m_secrets->calls().contains(QStringLiteral("removeAll")));
        QVERIFY(m_secrets->contains(QStringLiteral("orvex_user_cache")));
    }

    void isLoggedIn_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<qint64>("expiryOffset"); // from now; 0 = no expiry stored
        QTest::addColumn<bool>("hasExpiry");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("no token") << false << qint64(0) << false << false;
        QTest::newRow("token, no expiry entry") << true << qint64(0) << false << true;
        QTest::newRow("expiry in the future") << true << qint64(1000) << true << true;
        // Expiry equal to now still counts as logged in; only an expiry strictly in the past ends
        // the login.
        QTest::newRow("expiry equal to now") << true << qint64(0) << true << true;
        QTest::newRow("expiry one ms in the past") << true << qint64(-1) << true << false;
    }
    void isLoggedIn()
    {
        QFETCH(bool, token);
        QFETCH(qint64, expiryOffset);
        QFETCH(bool, hasExpiry);
        QFETCH(bool, loggedIn);
        if (token)
            awaitTask(m_store->saveToken(QString())); // the empty text counts as a token
        // Caches are written in every row, so the wipe after an expired login has entries to
        // remove.
        awaitTask(m_store->cacheAuthState(sampleUser(), sampleSub()));
        if (hasExpiry)
            m_prefs->setInt(AuthStore::loginExpiryKey, m_now + expiryOffset);
        QCOMPARE(awaitTask(m_store->isLoggedIn()), loggedIn);
        if (token && !loggedIn) {
            // An expired login is cleared completely.
            QVERIFY(m_secrets->entries().isEmpty());
            // The wipe reaches the preferences too, not just the secret store.
            QVERIFY(!m_prefs->contains(AuthStore::loginExpiryKey));
        }
    }

    void expiryIsThirtyDays()
    {
        awaitTask(m_store->refreshLoginExpiry());
        // Thirty days is 30 × 86'400'000 = 2'592'000'000 ms, so the stored expiry is
        // 1'802'592'000'000.
        QCOMPARE(m_prefs->getInt(AuthStore::loginExpiryKey), std::optional<qint64>(m_now + 2'592'000'000LL));
        QVERIFY(!awaitTask(m_store->isLoginExpired()));
        // Moving the clock one ms past the expiry makes the login expired.
        m_now += 2'592'000'001LL;
        QVERIFY(awaitTask(m_store->isLoginExpired()));
    }

    void cachedAuthState()
    {
        using Pair = std::pair<std::optional<UserInfo>, std::optional<SubscribeInfo>>;
        // With nothing stored, both halves are empty.
        QVERIFY(awaitTask(m_store->getCachedAuthState()) == Pair{});
        awaitTask(m_store->cacheAuthState(sampleUser(), sampleSub()));
        const Pair got = awaitTask(m_store->getCachedAuthState());
        QVERIFY(got.first && got.second);
        QCOMPARE(*got.first, sampleUser());
        QCOMPARE(*got.second, sampleSub());
    }

    void cachedAuthStateNeedsBoth_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("sub");
        // The valid texts come from the types' own cache JSON, so each row breaks or omits exactly
        // one half.
        const QString goodUser = QString::fromUtf8(dumpJson(sampleUser().toCacheJson()));
        const QString goodSub = QString::fromUtf8(dumpJson(sampleSub().toCacheJson()));
        QTest::newRow("subscription cache missing") << goodUser << QString();
        QTest::newRow("user cache missing") << QString() << goodSub;
        QTest::newRow("user cache not JSON") << QStringLiteral("{oops") << goodSub;
        QTest::newRow("user cache an array") << QStringLiteral("[]") << goodSub;
        QTest::newRow("user cache without uuid")
            << QStringLiteral("{\"email\":\"a\",\"transfer_enable\":1}") << goodSub;
        // The subscription's u must be a number; the text "1" is rejected.
        QTest::newRow("subscription cache with text u") << goodUser << QStringLiteral("{\"u\":\"1\"}");
    }
    void cachedAuthStateNeedsBoth()
    {
        QFETCH(QString, user);
        QFETCH(QString, sub);
        if (!user.isEmpty())
            m_secrets->setEntry(AuthStore::userCacheKey, user);
        if (!sub.isEmpty())
            m_secrets->setEntry(AuthStore::subCacheKey, sub);
        const auto got = awaitTask(m_store->getCachedAuthState());
        // One bad or missing half yields neither half, not only the bad one.
        QVERIFY(!got.first && !got.second);
    }

    void failedReadEmptiesTheStore()
    {
        awaitTask(m_store->saveToken(QStringLiteral("tok")));
        awaitTask(m_store->cacheAuthState(sampleUser(), sampleSub()));
        // A failing read of one key does more than return nothing: it empties the whole secret
        // store.
        m_secrets->setFailReads(true);
        QCOMPARE(awaitTask(m_store->getEmail()), std::nullopt);
        m_secrets->setFailReads(false);
        QVERIFY(m_secrets->entries().isEmpty());
        // With the token gone, the login no longer holds.
        QVERIFY(!awaitTask(m_store->isLoggedIn()));
    }

    void failedWriteIsRetriedOnceAfterEmptying()
    {
        // A stray entry exists before the failing write. Only the token is left afterwards, which
        // shows the store was emptied before the single retry.
        m_secrets->setEntry(AuthStore::userCacheKey, QStringLiteral("{}"));
        m_secrets->failNextWrites(1);
        awaitTask(m_store->saveToken(QStringLiteral("tok")));
        QCOMPARE(m_secrets->entries(), (QMap<QString, QString>{{AuthStore::tokenKey, QStringLiteral("tok")}}));
        // A second failure is swallowed too.
        m_secrets->setFailWrites(true);
        // Even with every write failing, saving the email completes without throwing, and the
        // email is simply not stored.
        awaitTask(m_store->saveEmail(QStringLiteral("x@y")));
        m_secrets->setFailWrites(false);
        QVERIFY(!m_secrets->contains(AuthStore::emailKey));
    }

    void userCacheWriteFailureReachesTheCaller()
    {
        // Only writes of the user cache key fail. Unlike token and email writes, this failure
        // reaches the caller as SecretStoreError.
        m_secrets->setFailingKey(AuthStore::userCacheKey);
        m_secrets->setFailWrites(true);
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, awaitTask(m_store->cacheAuthState(sampleUser(), sampleSub())));
    }

    void serversCache()
    {
        QCOMPARE(awaitTask(m_store->getServersCache()), std::nullopt);
        Json a = Json::object();
        a["name"] = "香港 01";
        a["port"] = 443;
        Json b = Json::object();
        b["name"] = "b";
        awaitTask(m_store->saveServersCache({Server::fromJson(a), Server::fromJson(b)}));
        const auto got = awaitTask(m_store->getServersCache());
        QVERIFY(got);
        QCOMPARE(got->size(), 2);
        // The Unicode name and the port come back equal to the map that was saved.
        QVERIFY(got->at(0) == a);
        QVERIFY(got->at(0).begin().key() == "name"); // key order kept

        // A failing read gives none and does not empty the store.
        AuthStore restarted(
            m_secrets, m_prefs, [this] { return m_now; }, m_dir.filePath(QStringLiteral("servers%1.bin").arg(m_case)));
        // A fresh AuthStore over the same secrets and file has no state in memory. A failed read
        // gives none but, unlike getEmail, leaves the cache key in place.
        m_secrets->setFailReads(true);
        QCOMPARE(awaitTask(restarted.getServersCache()), std::nullopt);
        m_secrets->setFailReads(false);
        QVERIFY(m_secrets->contains(AuthStore::serversCacheKeyKey));
        // Once reads work again, the same object reads both servers back.
        QCOMPARE(awaitTask(restarted.getServersCache())->size(), 2);
    }

    // An old-format cache (the list itself in the secret store) that is not
    // a list of maps gives none.
    void unreadableOldServersCache_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("an object") << QStringLiteral("{\"a\":1}");
        QTest::newRow("not JSON") << QStringLiteral("not json");
    }
    void unreadableOldServersCache()
    {
        QFETCH(QString, stored);
        // The old form keeps the list itself under this key.
        m_secrets->setEntry(AuthStore::serversCacheKey, stored);
        QCOMPARE(awaitTask(m_store->getServersCache()), std::nullopt);
    }

    void logoutClearsEverything()
    {
        awaitTask(m_store->saveToken(QStringLiteral("tok")));
        awaitTask(m_store->saveEmail(QStringLiteral("e@x")));
        awaitTask(m_store->cacheAuthState(sampleUser(), sampleSub()));
        awaitTask(m_store->saveServersCache({Server::fromJson(Json::object())}));
        awaitTask(m_store->refreshLoginExpiry());
        awaitTask(m_store->logout());
        QVERIFY(m_secrets->entries().isEmpty());
        QVERIFY(!m_prefs->contains(AuthStore::loginExpiryKey));
        // After logout, the servers cache reads as none as well.
        QCOMPARE(awaitTask(m_store->getServersCache()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAuthStore)
#include "tst_auth_store.moc"
