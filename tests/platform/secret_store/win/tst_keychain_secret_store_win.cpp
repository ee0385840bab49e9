// The secret store on Windows: QtKeychain over the current user's credential
// store (protected per user by the system), on Windows or Wine. Every entry
// here has a service and keys of this test's own: the real client's
// credentials are never read, written or removed.

#include "platform/async/signal_wait.h"
#include "platform/secret_store/keychain_secret_store.h"
#include "support/run_task.h"

#include <QStandardPaths>
#include <QTest>

#include <qt6keychain/keychain.h>

#include <windows.h>
#include <wincred.h>

namespace {

using EntryNames = KeychainSecretStore::EntryNames;

const QString service = QStringLiteral("orvex-test-keychain");
const QString tokenKey = QStringLiteral("tst_keychain_token");
const QString cacheKey = QStringLiteral("tst_keychain_cache");
const QStringList testKeys{tokenKey, cacheKey};

template <typename T> T await(QCoro::Task<T> &&task) { return runTask(std::move(task), 30000); }

KeychainSecretStore storeOf(EntryNames names = KeychainSecretStore::platformEntryNames())
{
    return KeychainSecretStore(service, testKeys, KeychainSecretStore::defaultTimeoutMs,
                               KeychainSecretStore::defaultChunkBytes, names);
}

// Writes one raw entry named `name`, past the store's own layout.
QCoro::Task<bool> writeRaw(QString name, QByteArray bytes)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    job->setBinaryData(bytes);
    bool ok = false;
    QObject::connect(job, &QKeychain::Job::finished,
                     [&ok](QKeychain::Job *j) { ok = j->error() == QKeychain::NoError; });
    job->start();
    const bool finished = co_await waitForSignal(job, &QKeychain::Job::finished, std::chrono::milliseconds(10000));
    co_return finished &&ok;
}

// Whether the credential store holds a generic credential of that exact
// target name, asked of the system itself.
bool credentialExists(const QString &target)
{
    PCREDENTIALW credential = nullptr;
    const std::wstring name = target.toStdWString();
    if (!::CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return false;
    ::CredFree(credential);
    return true;
}

QString longValue(int bytes)
{
    QString value;
    int i = 0;
    while (value.toUtf8().size() < bytes)
        value += QStringLiteral("服务器-%1;").arg(i++); // multi-byte characters cut across parts
    return value;
}

} // namespace

class TestKeychainSecretStoreWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { cleanup(); }
    void cleanup()
    {
        // Both layouts, so an entry a failed case left under a bare test key goes too.
        KeychainSecretStore old = storeOf(EntryNames::key);
        await(old.removeAll());
        KeychainSecretStore store = storeOf();
        await(store.removeAll());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("token-123");
        QTest::newRow("unicode") << QStringLiteral("令牌 ✓ \U0001F511\nline");
        // The credential store holds at most 2560 bytes per entry.
        QTest::newRow("server list size, in parts") << longValue(40000);
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        {
            KeychainSecretStore store = storeOf();
            QCOMPARE(await(store.read(cacheKey)), std::nullopt);
            await(store.write(cacheKey, value));
        }
        KeychainSecretStore again = storeOf();
        QCOMPARE(await(again.read(cacheKey)), std::optional<QString>(value));
        await(again.remove(cacheKey));
        QCOMPARE(await(again.read(cacheKey)), std::nullopt);
        QCOMPARE(await(again.read(cacheKey + QStringLiteral("#1"))), std::nullopt);
    }

    // The credential backend names a credential by its key alone; ours carry
    // the application's service name, so no other program's credential of
    // the same key is read, replaced or removed.
    void entriesCarryTheServiceName()
    {
        QCOMPARE(KeychainSecretStore::platformEntryNames(), EntryNames::servicePrefixed);
        KeychainSecretStore store = storeOf();
        await(store.write(tokenKey, QStringLiteral("t-1")));
        await(store.write(cacheKey, longValue(6000)));
        QVERIFY(credentialExists(service + QLatin1Char('/') + tokenKey));
        QVERIFY(credentialExists(service + QLatin1Char('/') + cacheKey));
        QVERIFY(credentialExists(service + QLatin1Char('/') + cacheKey + QStringLiteral("#2")));
        QVERIFY(!credentialExists(tokenKey));
        QVERIFY(!credentialExists(cacheKey));
        QVERIFY(!credentialExists(cacheKey + QStringLiteral("#1")));
        await(store.removeAll());
        QVERIFY(!credentialExists(service + QLatin1Char('/') + tokenKey));
        QVERIFY(!credentialExists(service + QLatin1Char('/') + cacheKey + QStringLiteral("#1")));
    }

    // What an earlier version wrote under the bare keys is read once, moved
    // to the new names and removed from the old ones.
    void entriesOfAnEarlierVersionAreMoved_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("whole") << QStringLiteral("token-old");
        QTest::newRow("in parts") << longValue(9000);
    }
    void entriesOfAnEarlierVersionAreMoved()
    {
        QFETCH(QString, value);
        {
            KeychainSecretStore earlier = storeOf(EntryNames::key);
            await(earlier.write(cacheKey, value));
        }
        QVERIFY(credentialExists(cacheKey));
        {
            KeychainSecretStore store = storeOf();
            QCOMPARE(await(store.read(cacheKey)), std::optional<QString>(value));
        }
        QVERIFY(!credentialExists(cacheKey));
        QVERIFY(!credentialExists(cacheKey + QStringLiteral("#1")));
        QVERIFY(credentialExists(service + QLatin1Char('/') + cacheKey));
        KeychainSecretStore next = storeOf();
        QCOMPARE(await(next.read(cacheKey)), std::optional<QString>(value));
    }

    // A new value written before the old one was read replaces it: the old
    // name does not stay behind to come back later.
    void writingDropsTheEarlierEntry()
    {
        {
            KeychainSecretStore earlier = storeOf(EntryNames::key);
            await(earlier.write(tokenKey, QStringLiteral("old")));
        }
        KeychainSecretStore store = storeOf();
        await(store.write(tokenKey, QStringLiteral("new")));
        QVERIFY(!credentialExists(tokenKey));
        KeychainSecretStore next = storeOf();
        QCOMPARE(await(next.read(tokenKey)), std::optional<QString>(QStringLiteral("new")));
    }

    // An entry that is not what the store wrote is refused, not read as a
    // value.
    void damagedEntryRefused_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("firstPart");
        QTest::newRow("parts named but missing") << QByteArray("\x01orvex-parts:3") << QByteArray("abc");
        QTest::newRow("no part count") << QByteArray("\x01orvex-parts:x") << QByteArray();
    }
    void damagedEntryRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, firstPart);
        KeychainSecretStore store = storeOf();
        const QString name = store.entryName(tokenKey);
        QVERIFY(runTask(writeRaw(name, head)));
        if (!firstPart.isEmpty())
            QVERIFY(runTask(writeRaw(name + QStringLiteral("#1"), firstPart)));
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, await(store.read(tokenKey)));
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretStoreWin)
#include "tst_keychain_secret_store_win.moc"
