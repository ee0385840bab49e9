// Semantics every SecretStore shares, checked on the in-memory stores, and the
// switch to memory when the system keychain is unavailable.
#include "platform/secret_store/fallback_secret_store.h"
#include "platform/secret_store/memory_secret_store.h"
#include "support/fake_secret_store.h"
#include "support/run_task.h"

#include <QCoro/QCoroTask>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Factory = std::function<std::unique_ptr<SecretStore>()>;

// Runs the task through runTask with its default limit.
template <typename T> T await(QCoro::Task<T> &&task) { return runTask(std::move(task)); }

} // namespace

// Registering Factory lets a QTest data column hold a store factory.
Q_DECLARE_METATYPE(Factory)

class TestSecretStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void semantics_data();
    void semantics();

    void fallbackSwitchesOnlyWhenUnavailable_data();
    void fallbackSwitchesOnlyWhenUnavailable();
    void fallbackStaysInMemoryForTheRun();
    void fakeRecordsCallsAndRetries();
};

void TestSecretStore::semantics_data()
{
    QTest::addColumn<Factory>("make");
    // Each row builds a fresh store, and semantics runs the same sequence of calls on every one of
    // them.
    QTest::newRow("memory") << Factory([] { return std::make_unique<MemorySecretStore>(); });
    QTest::newRow("fallback over working primary")
        << Factory([] { return std::make_unique<FallbackSecretStore>(std::make_unique<MemorySecretStore>()); });
    // Every primary operation fails as Unavailable, so this fallback must give the same answers
    // from memory alone.
    QTest::newRow("fallback over unavailable primary") << Factory([] {
        auto primary = std::make_unique<FakeSecretStore>();
        primary->setFailureKind(SecretStoreError::Kind::Unavailable);
        primary->setFailReads(true);
        primary->setFailWrites(true);
        primary->setFailRemoves(true);
        primary->setFailRemoveAll(true);
        return std::make_unique<FallbackSecretStore>(std::move(primary));
    });
    QTest::newRow("fake") << Factory([] { return std::make_unique<FakeSecretStore>(); });
}

void TestSecretStore::semantics()
{
    QFETCH(Factory, make);
    auto store = make();

    // Missing is not a failure.
    QCOMPARE(await(store->read(QStringLiteral("orvex_auth_token"))), std::nullopt);
    // Removing a key that is missing must not throw.
    await(store->remove(QStringLiteral("orvex_auth_token")));

    // An empty value is a value, not "missing".
    await(store->write(QStringLiteral("orvex_auth_token"), QString()));
    QCOMPARE(await(store->read(QStringLiteral("orvex_auth_token"))), std::optional<QString>(QString()));

    const QString unicode = QStringLiteral("令牌 ✓ \U0001F511 \"quoted\"\nline2");
    await(store->write(QStringLiteral("orvex_auth_token"), unicode));
    await(store->write(QStringLiteral("orvex_email"), QStringLiteral("a@b.c")));
    // Reading the token after writing the email shows that a write to one key leaves the other key
    // alone.
    QCOMPARE(await(store->read(QStringLiteral("orvex_auth_token"))), std::optional<QString>(unicode));

    // Overwrite replaces; remove affects only its key.
    await(store->write(QStringLiteral("orvex_email"), QStringLiteral("x@y.z")));
    await(store->remove(QStringLiteral("orvex_auth_token")));
    QCOMPARE(await(store->read(QStringLiteral("orvex_auth_token"))), std::nullopt);
    QCOMPARE(await(store->read(QStringLiteral("orvex_email"))), std::optional<QString>(QStringLiteral("x@y.z")));

    await(store->removeAll());
    QCOMPARE(await(store->read(QStringLiteral("orvex_email"))), std::nullopt);
    await(store->removeAll()); // nothing left: still fine
}

void TestSecretStore::fallbackSwitchesOnlyWhenUnavailable_data()
{
    QTest::addColumn<SecretStoreError::Kind>("kind");
    QTest::addColumn<bool>("switches");
    // Only Unavailable switches to memory; the other kinds reach the caller, and nothing is
    // stored.
    QTest::newRow("unavailable") << SecretStoreError::Kind::Unavailable << true;
    QTest::newRow("access denied") << SecretStoreError::Kind::AccessDenied << false;
    QTest::newRow("failed") << SecretStoreError::Kind::Failed << false;
}

void TestSecretStore::fallbackSwitchesOnlyWhenUnavailable()
{
    QFETCH(SecretStoreError::Kind, kind);
    QFETCH(bool, switches);

    auto primary = std::make_unique<FakeSecretStore>();
    primary->setFailureKind(kind);
    // Only writes fail; reads of the primary succeed and find nothing.
    primary->setFailWrites(true);
    FallbackSecretStore store(std::move(primary));

    bool threw = false;
    try {
        await(store.write(QStringLiteral("k"), QStringLiteral("v")));
    } catch (const SecretStoreError &e) {
        threw = true;
        QCOMPARE(e.kind(), kind);
    }
    // The error reaches the caller exactly when no switch happened.
    QCOMPARE(threw, !switches);
    QCOMPARE(store.usingFallback(), switches);
    // After the switch the write landed in memory; otherwise nothing was stored.
    QCOMPARE(await(store.read(QStringLiteral("k"))),
             switches ? std::optional<QString>(QStringLiteral("v")) : std::nullopt);
}

void TestSecretStore::fallbackStaysInMemoryForTheRun()
{
    auto primaryOwner = std::make_unique<FakeSecretStore>();
    FakeSecretStore *primary = primaryOwner.get();
    // setEntry puts the value straight into the fake's storage, which then stays unreadable while
    // reads fail.
    primary->setEntry(QStringLiteral("orvex_auth_token"), QStringLiteral("old"));
    primary->setFailureKind(SecretStoreError::Kind::Unavailable);
    primary->setFailReads(true);
    FallbackSecretStore store(std::move(primaryOwner));

    // The keychain's old entry is out of reach: the client sees no login.
    QCOMPARE(await(store.read(QStringLiteral("orvex_auth_token"))), std::nullopt);
    // A single failed read is enough to switch.
    QVERIFY(store.usingFallback());

    // Even when the keychain answers again, this run stays in memory.
    primary->setFailReads(false);
    // Clearing the log makes any later call to the primary show up in calls().
    primary->clearCalls();
    await(store.write(QStringLiteral("orvex_auth_token"), QStringLiteral("new")));
    QCOMPARE(await(store.read(QStringLiteral("orvex_auth_token"))), std::optional<QString>(QStringLiteral("new")));
    await(store.removeAll());
    // An empty log proves the write, the read and removeAll all stayed in memory after the switch.
    QCOMPARE(primary->calls(), QStringList());
    // The primary's old entry survives, since removeAll never reached it.
    QCOMPARE(primary->entries().value(QStringLiteral("orvex_auth_token")), QStringLiteral("old"));
}

void TestSecretStore::fakeRecordsCallsAndRetries()
{
    FakeSecretStore store;
    // failNextWrites(1) fails only the next write, so the retry right after it succeeds.
    store.failNextWrites(1);
    QVERIFY_THROWS_EXCEPTION(SecretStoreError, await(store.write(QStringLiteral("a"), QStringLiteral("1"))));
    await(store.write(QStringLiteral("a"), QStringLiteral("1")));

    // setFailingKey limits the failing reads to "b", so "a" still reads.
    store.setFailingKey(QStringLiteral("b"));
    store.setFailReads(true);
    QCOMPARE(await(store.read(QStringLiteral("a"))), std::optional<QString>(QStringLiteral("1")));
    QVERIFY_THROWS_EXCEPTION(SecretStoreError, await(store.read(QStringLiteral("b"))));

    // Every call is logged as "operation:key" in order, failed ones included.
    QCOMPARE(store.calls(), (QStringList{"write:a", "write:a", "read:a", "read:b"}));
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
