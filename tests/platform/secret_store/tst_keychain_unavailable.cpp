// Without a session bus the keychain must fail quickly with "unavailable"
// (never hang), and the fallback store must keep the login in memory.
#include "platform/secret_store/fallback_secret_store.h"
#include "platform/secret_store/keychain_secret_store.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <memory>

namespace {
// A service name of its own keeps these tests apart from the other keychain tests.
const QString service = QStringLiteral("orvex-test-unavailable");
const QStringList appKeys{QStringLiteral("orvex_auth_token")};
} // namespace

class TestKeychainUnavailable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The Windows credential store does not depend on the bus this test takes away.
        if (QSysInfo::kernelType() == QLatin1String("winnt"))
            QSKIP("the Windows credential store needs no session bus: it is always there");
    }

    void operationsFailAsUnavailable_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("read") << QStringLiteral("read");
        QTest::newRow("write") << QStringLiteral("write");
        QTest::newRow("remove") << QStringLiteral("remove");
        QTest::newRow("removeAll") << QStringLiteral("removeAll");
    }

    void operationsFailAsUnavailable()
    {
        QFETCH(QString, operation);
        // The third argument is the time-out (3000 ms), so each operation has to fail within it
        // instead of waiting on the missing bus.
        KeychainSecretStore store(service, appKeys, 3000);
        try {
            if (operation == QLatin1String("read"))
                runTask(store.read(QStringLiteral("orvex_auth_token")));
            else if (operation == QLatin1String("write"))
                runTask(store.write(QStringLiteral("orvex_auth_token"), QStringLiteral("t")));
            else if (operation == QLatin1String("remove"))
                runTask(store.remove(QStringLiteral("orvex_auth_token")));
            else
                runTask(store.removeAll());
            // Reached only when the operation returned without throwing.
            QFAIL("no failure without a session bus");
        } catch (const SecretStoreError &e) {
            // The failure has to be of kind Unavailable; any other kind fails the test.
            QCOMPARE(e.kind(), SecretStoreError::Kind::Unavailable);
        }
    }

    void fallbackWorksInMemory()
    {
        FallbackSecretStore store(std::make_unique<KeychainSecretStore>(service, appKeys, 3000));
        // The inner keychain read fails as unavailable; the fallback reports the key as missing
        // and switches to memory.
        QCOMPARE(runTask(store.read(QStringLiteral("orvex_auth_token"))), std::nullopt);
        QVERIFY(store.usingFallback());
        // After the switch, writes go to memory and read back within the same store.
        runTask(store.write(QStringLiteral("orvex_auth_token"), QStringLiteral("in memory")));
        QCOMPARE(runTask(store.read(QStringLiteral("orvex_auth_token"))),
                 std::optional<QString>(QStringLiteral("in memory")));
    }
};

int main(int argc, char **argv)
{
    // A bus address that leads nowhere, and no X display to autolaunch one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvex-test-bus");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // The environment is changed before the application and the tests exist, so every store in
    // this run sees the unreachable bus.
    QCoreApplication app(argc, argv);
    TestKeychainUnavailable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_unavailable.moc"
