// The secret store on Windows: QtKeychain over the current user's credential
// store (protected per user by the system), on Windows or Wine.

#include "platform/async/signal_wait.h"
#include "platform/secret_store/keychain_secret_store.h"
#include "support/run_task.h"

#include <QStandardPaths>
#include <QTest>

#include <qt6keychain/keychain.h>

namespace {

// The same service name as the other keychain test, here in the Windows credential store.
const QString service = QStringLiteral("orvex-test-keychain");
const QStringList appKeys{QStringLiteral("orvex_auth_token"), QStringLiteral("orvex_servers_cache")};

template <typename T> T await(QCoro::Task<T> &&task) { return runTask(std::move(task), 30000); }

// Writes one raw entry, past the store's own layout.
QCoro::Task<bool> writeRaw(QString key, QByteArray bytes)
{
    // The job deletes itself once finished, and with the insecure fallback off the entry can only
    // land in the credential store.
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setBinaryData(bytes);
    bool ok = false;
    // ok turns true only if the job finished with NoError.
    QObject::connect(job, &QKeychain::Job::finished,
                     [&ok](QKeychain::Job *j) { ok = j->error() == QKeychain::NoError; });
    job->start();
    // Waits up to 10000 ms for finished; the result is true only if the signal came within the
    // limit.
    const bool finished = co_await waitForSignal(job, &QKeychain::Job::finished, std::chrono::milliseconds(10000));
    // Success needs both a finished job and no error.
    co_return finished &&ok;
}

QString longValue(int bytes)
{
    QString value;
    int i = 0;
    // Each "服务器-N;" item adds three-byte characters, so part boundaries can fall inside a
    // character.
    while (value.toUtf8().size() < bytes)
        value += QStringLiteral("服务器-%1;").arg(i++); // multi-byte characters cut across parts
    return value;
}

} // namespace

class TestKeychainSecretStoreWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Clearing before each test keeps entries from earlier runs out of the results.
        KeychainSecretStore store(service, appKeys);
        await(store.removeAll());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("token-123");
        // 40000 bytes is far more than one entry holds, so the value has to be stored as parts.
        QTest::newRow("unicode") << QStringLiteral("令牌 ✓ \U0001F511\nline");
        // The credential store holds at most 2560 bytes per entry.
        QTest::newRow("server list size, in parts") << longValue(40000);
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        {
            // The inner scope ends this store before the next reads, so the value comes back from
            // the credential store.
            KeychainSecretStore store(service, appKeys);
            QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache"))), std::nullopt);
            await(store.write(QStringLiteral("orvex_servers_cache"), value));
        }
        KeychainSecretStore again(service, appKeys);
        QCOMPARE(await(again.read(QStringLiteral("orvex_servers_cache"))), std::optional<QString>(value));
        await(again.remove(QStringLiteral("orvex_servers_cache")));
        QCOMPARE(await(again.read(QStringLiteral("orvex_servers_cache"))), std::nullopt);
        // Removing the key must also delete its parts, checked here on "#1".
        QCOMPARE(await(again.read(QStringLiteral("orvex_servers_cache#1"))), std::nullopt);
    }

    // An entry that is not what the store wrote is refused, not read as a
    // value.
    void damagedEntryRefused_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("firstPart");
        // The head names three parts, but only "#1" is written.
        QTest::newRow("parts named but missing") << QByteArray("\x01orvex-parts:3") << QByteArray("abc");
        // The part count is not a number, and no part is written.
        QTest::newRow("no part count") << QByteArray("\x01orvex-parts:x") << QByteArray();
    }
    void damagedEntryRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, firstPart);
        // writeRaw puts the damaged head straight under the key the store reads, bypassing its own
        // layout.
        QVERIFY(runTask(writeRaw(QStringLiteral("orvex_auth_token"), head)));
        if (!firstPart.isEmpty())
            QVERIFY(runTask(writeRaw(QStringLiteral("orvex_auth_token#1"), firstPart)));
        KeychainSecretStore store(service, appKeys);
        // The read must throw SecretStoreError rather than return the head bytes as a value.
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, await(store.read(QStringLiteral("orvex_auth_token"))));
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretStoreWin)
#include "tst_keychain_secret_store_win.moc"
