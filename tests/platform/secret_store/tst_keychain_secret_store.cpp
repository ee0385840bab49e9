// The keychain store against a real Secret Service (gnome-keyring) on a
// private session bus. The test starts itself again under dbus-run-session
// and with_keyring.sh, so it never sees the user's own keyring.
#include "platform/secret_store/fallback_secret_store.h"
#include "platform/secret_store/keychain_secret_store.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Service name under which every entry of these tests is stored in the private keyring.
const QString service = QStringLiteral("orvex-test-keychain");
// The keys each store knows from its construction; removeAll clears these, plus any written
// through the same instance.
const QStringList appKeys{QStringLiteral("orvex_auth_token"), QStringLiteral("orvex_email"),
                          QStringLiteral("orvex_servers_cache")};

// Runs the task to its end through runTask, with 30000 as the limit for every keyring operation.
template <typename T> T await(QCoro::Task<T> &&task) { return runTask(std::move(task), 30000); }

// Appends numbered items until the UTF-8 size reaches bytes; "服务器-0;" alone is 12 bytes, of which
// 9 are three-byte characters, so part boundaries can fall inside a character.
QString longValue(int bytes)
{
    QString value;
    int i = 0;
    while (value.toUtf8().size() < bytes)
        value += QStringLiteral("服务器-%1;").arg(i++); // multi-byte characters cut across parts
    return value;
}

} // namespace

class TestKeychainSecretStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void shrinkingValueLeavesNoParts();
    void removeLongValue();
    void persistsAcrossInstances();
    void removeAllOnlyTouchesThisApplication();
    void fallbackKeepsUsingWorkingKeychain();
};

void TestKeychainSecretStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // An empty ORVEX_KEYRING_SESSION means main did not rerun the test inside a private session,
    // so every test is skipped rather than using the user's keyring.
    if (qEnvironmentVariableIsEmpty("ORVEX_KEYRING_SESSION"))
        QSKIP("needs dbus-run-session and gnome-keyring-daemon");
}

void TestKeychainSecretStore::init()
{
    // Both services are cleared before each test, so entries left by earlier tests or runs cannot
    // change the results.
    KeychainSecretStore store(service, appKeys);
    await(store.removeAll());
    // The "-other" service plays another application in removeAllOnlyTouchesThisApplication.
    KeychainSecretStore other(service + QStringLiteral("-other"), appKeys);
    await(other.removeAll());
}

void TestKeychainSecretStore::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << QStringLiteral("token-123");
    QTest::newRow("unicode") << QStringLiteral("令牌 ✓ \U0001F511\nline");
    // defaultChunkBytes ASCII characters are the same number of UTF-8 bytes, so this value fills
    // one part exactly and the next row spills one byte into a second.
    QTest::newRow("exactly one part") << QString(KeychainSecretStore::defaultChunkBytes, QLatin1Char('a'));
    QTest::newRow("one byte over") << QString(KeychainSecretStore::defaultChunkBytes + 1, QLatin1Char('a'));
    QTest::newRow("server list size") << longValue(40000);
    // A value that starts like the store's own part header must read back as itself, not be taken
    // as a header.
    QTest::newRow("looks like our marker") << QStringLiteral("\x01orvex-parts:3");
}

void TestKeychainSecretStore::roundTrip()
{
    QFETCH(QString, value);
    KeychainSecretStore store(service, appKeys);
    // The key must be missing at first, since init removed it.
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache"))), std::nullopt);
    await(store.write(QStringLiteral("orvex_servers_cache"), value));
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache"))), std::optional<QString>(value));
}

void TestKeychainSecretStore::shrinkingValueLeavesNoParts()
{
    // The fourth argument sets the part size to 16 bytes, so part counts stay small enough to
    // check by name.
    KeychainSecretStore store(service, appKeys, KeychainSecretStore::defaultTimeoutMs, 16);
    // 100 bytes at 16 per part gives ceil(100/16) = 7 parts, so an entry "#7" must exist.
    await(store.write(QStringLiteral("orvex_servers_cache"), QString(100, QLatin1Char('x')))); // 7 parts
    QVERIFY(await(store.read(QStringLiteral("orvex_servers_cache#7"))).has_value());
    // 40 bytes gives ceil(40/16) = 3 parts; the leftover parts #4 to #7 from the longer write must
    // be gone, which is checked on #4 and #7.
    await(store.write(QStringLiteral("orvex_servers_cache"), QString(40, QLatin1Char('y')))); // 3 parts
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache"))),
             std::optional<QString>(QString(40, QLatin1Char('y'))));
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache#4"))), std::nullopt);
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache#7"))), std::nullopt);
    // A value under 16 bytes must leave no parts at all, so even #1 has to be missing.
    await(store.write(QStringLiteral("orvex_servers_cache"), QStringLiteral("short")));
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache#1"))), std::nullopt);
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache"))), std::optional<QString>(QStringLiteral("short")));
}

void TestKeychainSecretStore::removeLongValue()
{
    KeychainSecretStore store(service, appKeys, KeychainSecretStore::defaultTimeoutMs, 16);
    // 50 bytes gives four parts; removing the key must delete them along with the main entry.
    await(store.write(QStringLiteral("orvex_servers_cache"), QString(50, QLatin1Char('x'))));
    await(store.remove(QStringLiteral("orvex_servers_cache")));
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache"))), std::nullopt);
    QCOMPARE(await(store.read(QStringLiteral("orvex_servers_cache#1"))), std::nullopt);
    await(store.remove(QStringLiteral("orvex_servers_cache"))); // missing: fine
}

void TestKeychainSecretStore::persistsAcrossInstances()
{
    {
        // The inner scope destroys this store before the next one reads, so the value can only
        // come from the keyring.
        KeychainSecretStore store(service, appKeys);
        await(store.write(QStringLiteral("orvex_auth_token"), QStringLiteral("kept")));
    }
    KeychainSecretStore again(service, appKeys);
    QCOMPARE(await(again.read(QStringLiteral("orvex_auth_token"))), std::optional<QString>(QStringLiteral("kept")));
}

void TestKeychainSecretStore::removeAllOnlyTouchesThisApplication()
{
    KeychainSecretStore mine(service, appKeys);
    KeychainSecretStore other(service + QStringLiteral("-other"), appKeys);
    await(other.write(QStringLiteral("orvex_auth_token"), QStringLiteral("theirs")));
    await(mine.write(QStringLiteral("orvex_auth_token"), QStringLiteral("mine")));
    // "extra_key" is not in appKeys; this instance knows it only because it wrote it.
    await(mine.write(QStringLiteral("extra_key"), QStringLiteral("written this run")));

    // A fresh instance knows only the listed keys; one written earlier
    // through it is known as well.
    await(mine.removeAll());
    QCOMPARE(await(mine.read(QStringLiteral("orvex_auth_token"))), std::nullopt);
    QCOMPARE(await(mine.read(QStringLiteral("extra_key"))), std::nullopt);
    // The same key under the other service must survive this instance's removeAll.
    QCOMPARE(await(other.read(QStringLiteral("orvex_auth_token"))), std::optional<QString>(QStringLiteral("theirs")));
}

void TestKeychainSecretStore::fallbackKeepsUsingWorkingKeychain()
{
    // Over a working keychain, the fallback must not switch to memory, and its write must reach
    // the keychain where a separate store can read it.
    FallbackSecretStore store(std::make_unique<KeychainSecretStore>(service, appKeys));
    await(store.write(QStringLiteral("orvex_email"), QStringLiteral("a@b.c")));
    QVERIFY(!store.usingFallback());
    KeychainSecretStore direct(service, appKeys);
    QCOMPARE(await(direct.read(QStringLiteral("orvex_email"))), std::optional<QString>(QStringLiteral("a@b.c")));
}

int main(int argc, char **argv)
{
    // Start again inside a private bus with an unlocked keyring.
    if (qEnvironmentVariableIsEmpty("ORVEX_KEYRING_SESSION")) {
        // If either tool is missing, the tests run in this process and initTestCase skips them.
        const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (!dbusRunSession.isEmpty() && !keyringDaemon.isEmpty()) {
            // The command line is dbus-run-session -- /bin/sh with_keyring.sh <this test> <its
            // arguments>, so the script reruns this same test inside the new bus.
            QStringList args{QStringLiteral("--"), QStringLiteral("/bin/sh"),
                             QStringLiteral(ORVEX_SOURCE_DIR "/tests/platform/secret_store/with_keyring.sh"),
                             QString::fromLocal8Bit(argv[0])};
            for (int i = 1; i < argc; ++i)
                args << QString::fromLocal8Bit(argv[i]);
            QProcess child;
            // Forwarded channels pass the inner run's output straight through to this process's
            // output.
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(dbusRunSession, args);
            if (child.waitForStarted(10000)) {
                // A limit of -1 waits for the inner run with no time limit.
                child.waitForFinished(-1);
                // The inner run's exit code becomes this run's result; a crash maps to 1.
                return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
            }
        }
    }
    // Reached inside the private session, or when the restart could not be started.
    QCoreApplication app(argc, argv);
    TestKeychainSecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_secret_store.moc"
