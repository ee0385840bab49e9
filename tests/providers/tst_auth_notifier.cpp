// Login state: start-up restore, sign-in, sign-out, refresh and the cache
// fallback, end to end through the stand-in service, and the login
// generation guard with a gated fake panel.

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_client_factory.h"
#include "platform/preferences/preferences_store.h"
#include "platform/secret_store/memory_secret_store.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/state.h"
#include "state/state_test_gate.h"
#include "support/fake_secret_store.h"
#include "support/loopback_tls.h"
#include "support/quib_adapter_access.h"
#include "support/standin_panel_fixture.h"
#include "support/standin_service.h"
#include "support/standin_wait.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A panel whose account reads can be held on a gate, to decide in the test
// what happens while they run.
class _GatedPanel : public PanelAdapter {
public:
    // Panel adapter whose login saves a fixed token into the shared store and returns an empty
    // result. Only its account read can be held on gates.
    explicit _GatedPanel(std::shared_ptr<AuthStore> store) : m_store(std::move(store)) {}

    UserInfo user;
    SubscribeInfo sub;
    // When set, the backpack reports an active item carrying this shop name, even if the name is
    // empty.
    std::optional<QString> activeShopName;
    bool failBackpack = false;
    Gate *userGate = nullptr;    // every account read waits on it
    // Consumed front first, one gate per getUserInfo call. While any are left they take precedence
    // over userGate.
    QList<Gate *> userGatesOnce; // or each read on the next one of these
    int logouts = 0;

    QCoro::Task<LoginResult> login(QString, QString) override
    {
        co_await m_store->saveToken(QStringLiteral("fake-token"));
        co_return LoginResult{};
    }
    QCoro::Task<void> registerAccount(RegisterParams) override { co_return; }
    QCoro::Task<void> sendEmailVerifyCode(QString, bool) override { co_return; }
    QCoro::Task<void> resetPassword(QString, QString, QString) override { co_return; }
    // The gate is awaited before the user is returned, so a test can let a read finish, or make it
    // fail, at a chosen moment.
    QCoro::Task<UserInfo> getUserInfo() override
    {
        if (!userGatesOnce.isEmpty())
            co_await GateAwaitable{userGatesOnce.takeFirst()};
        else if (userGate)
            co_await GateAwaitable{userGate};
        co_return user;
    }
    QCoro::Task<SubscribeInfo> getSubscribeInfo() override { co_return sub; }
    void onLogout() override { ++logouts; }
    QCoro::Task<QString> getQuickLoginUrl() override { co_return QString(); }
    QCoro::Task<QString> getEncryptedSubscription() override { co_return QString(); }
    QCoro::Task<BackpackResult> getBackpack() override
    {
        // Makes the backpack read fail with a PanelException instead of returning a result.
        if (failBackpack)
            throw PanelException(QStringLiteral("背包不可用"));
        BackpackResult r;
        if (activeShopName) {
            r.active = BackpackItem{};
            r.active->shopName = *activeShopName;
        }
        co_return r;
    }

private:
    std::shared_ptr<AuthStore> m_store;
};

// A secret store whose writes of one key wait on a gate.
class _GatedSecretStore : public MemorySecretStore {
public:
    // Only writes of this key wait on the gate; all other keys are written straight away.
    QString gatedKey;
    Gate *gate = nullptr;
    // Once the gate opens, the write is passed on to the in-memory store.
    QCoro::Task<void> write(QString key, QString value) override
    {
        if (gate && key == gatedKey)
            co_await GateAwaitable{gate};
        co_await MemorySecretStore::write(key, value);
    }
};

} // namespace

class TestAuthNotifier : public QObject {
    Q_OBJECT
private:
    // Provides the store, config, preferences, secrets and service that every test here shares;
    // init() resets it.
    StandinPanelFixture m_panel;

    // A real adapter against the given base URL, sharing the fixture's store and config.
    std::shared_ptr<QuibAdapter> adapterFor(const QString &baseUrl)
    {
        return std::make_shared<QuibAdapter>(m_panel.store, baseUrl, m_panel.config);
    }
    // Overrides the four base entries that would otherwise throw when read.
    std::unique_ptr<Container> containerWith(std::shared_ptr<PanelAdapter> adapter)
    {
        return std::make_unique<Container>(std::initializer_list<Override>{
            overrideWith(authStoreProvider, m_panel.store), overrideWith(panelAdapterProvider, adapter),
            overrideWith(remoteConfigProvider, m_panel.config),
            overrideWith(sharedPreferencesProvider, m_panel.prefs)});
    }
    // An address where nothing answers (connection refused).
    static QString unreachableUrl()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("https://localhost:%1").arg(port);
    }
    // Waits for the auth entry's current build and returns its state.
    static AuthState settle(Container &c) { return awaitTask(c.future(authNotifierProvider)); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Skips the whole test case when loopback TLS is not available.
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        QVERIFY(m_panel.start(QStringLiteral("Zq8Wm2Lp5Xr7Tn3V")));
    }

    void init() { m_panel.reset(); }

    // In a container without overrides, each base entry throws UnimplementedError naming itself.
    // With overrides, each returns the very object supplied, checked by pointer.
    void baseEntriesMustBeOverridden()
    {
        Container bare;
        const QStringList names = {QStringLiteral("authStoreProvider"), QStringLiteral("panelAdapterProvider"),
                                   QStringLiteral("remoteConfigProvider"), QStringLiteral("sharedPreferencesProvider")};
        const std::function<void()> reads[] = {
            [&] { bare.read(authStoreProvider); }, [&] { bare.read(panelAdapterProvider); },
            [&] { bare.read(remoteConfigProvider); }, [&] { bare.read(sharedPreferencesProvider); }};
        for (int i = 0; i < 4; ++i) {
            try {
                reads[i]();
                QFAIL("must fail");
            } catch (const UnimplementedError &e) {
                QCOMPARE(QString::fromUtf8(e.what()), names[i] + QStringLiteral(" must be overridden"));
            }
        }
        auto adapter = adapterFor(m_panel.service->panelBaseUrl());
        auto c = containerWith(adapter);
        QCOMPARE(c->read(panelAdapterProvider).get(), adapter.get());
        QCOMPARE(c->read(authStoreProvider).get(), m_panel.store.get());
        QCOMPARE(c->read(remoteConfigProvider).get(), m_panel.config.get());
        QCOMPARE(c->read(sharedPreferencesProvider).get(), m_panel.prefs.get());
    }

    void noStoredLoginStartsSignedOut()
    {
        auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
        // Starting with no token must not send any request to the panel.
        QVERIFY(settle(*c) == AuthState::signedOut());
        QVERIFY(m_panel.service->panelLog().isEmpty());
    }

    void signInLoadsAndCachesTheAccount()
    {
        auto adapter = adapterFor(m_panel.service->panelBaseUrl());
        auto c = containerWith(adapter);
        QVERIFY(settle(*c) == AuthState::signedOut());
        auto notifier = c->notifier(authNotifierProvider);
        awaitTask(notifier->login(StandinService::demoEmail, StandinService::demoPassword));
        const AuthState s = c->read(authNotifierProvider).value();
        QVERIFY(s.loggedIn);
        QVERIFY(!s.fromCache);
        QVERIFY(s.user && s.subscribeInfo);
        // The backpack's active plan names the plan.
        QCOMPARE(s.user->planName, std::optional<QString>(QStringLiteral("🚀 高级套餐 · 年付")));
        QCOMPARE(s.subscribeInfo->planId, std::optional<std::int64_t>(21));
        QVERIFY(m_panel.secrets->contains(AuthStore::userCacheKey));
        QVERIFY(m_panel.secrets->contains(AuthStore::subCacheKey));
        const qint64 expiry = m_panel.prefs->getInt(AuthStore::loginExpiryKey).value_or(0);
        // The login expiry is set to roughly now plus loginLifetimeMs, within one minute.
        QVERIFY(qAbs(expiry - QDateTime::currentMSecsSinceEpoch() - AuthStore::loginLifetimeMs) < 60000);
        QVERIFY(m_panel.service->panelLog().contains(QStringLiteral("GET /api/v1/backpack")));
    }

    void wrongPasswordPublishesTheError()
    {
        auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
        settle(*c);
        auto notifier = c->notifier(authNotifierProvider);
        try {
            awaitTask(notifier->login(StandinService::demoEmail, QStringLiteral("nope")));
            QFAIL("must fail");
        } catch (const PanelException &e) {
            // message() carries the panel's text as is, while errorMessage() below adds the
            // "Exception: " prefix.
            QCOMPARE(e.message(), QStringLiteral("邮箱或者密码错误"));
        }
        const AsyncValue<AuthState> v = c->read(authNotifierProvider);
        QVERIFY(v.hasError());
        QVERIFY(!v.isLoading());
        QCOMPARE(v.errorMessage(), QStringLiteral("Exception: 邮箱或者密码错误"));
    }

    // The first container is destroyed at the end of the block, but the token and caches stay in
    // the fixture's store for the second one.
    void storedLoginIsRestoredAtStart()
    {
        {
            auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
            settle(*c);
            awaitTask(
                c->notifier(authNotifierProvider)->login(StandinService::demoEmail, StandinService::demoPassword));
        }
        // A token without an expiry entry (no account fetch succeeded yet) still counts.
        m_panel.prefs->remove(AuthStore::loginExpiryKey);
        m_panel.service->clearLogs();
        auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
        const AuthState s = settle(*c);
        QVERIFY(s.loggedIn && !s.fromCache);
        QCOMPARE(s.user->email, StandinService::demoEmail);
        // The restore writes the expiry entry afresh.
        QVERIFY(m_panel.prefs->contains(AuthStore::loginExpiryKey));
        // After a start with a stored login, the figures come from the panel.
        QCOMPARE(m_panel.service->panelLog().count(QStringLiteral("GET /api/v1/getuserinfo")), 2);
        QCOMPARE(s.subscribeInfo->aliveIp, std::int64_t(1));
    }

    // A stored login whose panel refuses connections restores the cached account, marked
    // fromCache.
    void unreachablePanelServesTheCache()
    {
        {
            auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
            settle(*c);
            awaitTask(
                c->notifier(authNotifierProvider)->login(StandinService::demoEmail, StandinService::demoPassword));
        }
        auto c = containerWith(adapterFor(unreachableUrl()));
        const AuthState s = settle(*c);
        QVERIFY(s.loggedIn);
        QVERIFY(s.fromCache);
        QVERIFY(s.user && s.subscribeInfo);
        QCOMPARE(s.user->email, StandinService::demoEmail);
        // Refresh while unreachable keeps what is shown.
        QVERIFY(!awaitTask(c->notifier(authNotifierProvider)->refresh()));
        QVERIFY(c->read(authNotifierProvider).value() == s);
    }

    // A token alone, with nothing cached, still counts as signed in from cache, but without user
    // or subscription data.
    void unreachablePanelWithoutCache()
    {
        awaitTask(m_panel.store->saveToken(QStringLiteral("some-token")));
        auto c = containerWith(adapterFor(unreachableUrl()));
        const AuthState s = settle(*c);
        QVERIFY(s.loggedIn && s.fromCache);
        QVERIFY(!s.user && !s.subscribeInfo);
    }

    // An expiry 1000 ms in the past signs the user out and clears the token, the cached user and
    // the expiry entry.
    void expiredLoginIsCleared()
    {
        awaitTask(m_panel.store->saveToken(QStringLiteral("old-token")));
        m_panel.secrets->setEntry(AuthStore::userCacheKey, QStringLiteral("{}"));
        m_panel.prefs->setInt(AuthStore::loginExpiryKey, QDateTime::currentMSecsSinceEpoch() - 1000);
        auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
        QVERIFY(settle(*c) == AuthState::signedOut());
        QVERIFY(m_panel.secrets->entries().isEmpty());
        QVERIFY(!m_panel.prefs->contains(AuthStore::loginExpiryKey));
    }

    // An HTTP 500 at start leads to the cached state. Once the fault is cleared, a refresh
    // succeeds and replaces it with fresh data.
    void refreshReplacesCachedData()
    {
        {
            auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
            settle(*c);
            awaitTask(
                c->notifier(authNotifierProvider)->login(StandinService::demoEmail, StandinService::demoPassword));
        }
        m_panel.service->setPanelFault(StandinService::PanelFault::Http500);
        auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
        QVERIFY(settle(*c).fromCache);
        m_panel.service->setPanelFault(StandinService::PanelFault::None);
        QVERIFY(awaitTask(c->notifier(authNotifierProvider)->refresh()));
        QVERIFY(!c->read(authNotifierProvider).value().fromCache);
    }

    // Logout empties the secrets, removes the expiry, clears the adapter's login data and keeps
    // the same adapter object in the container.
    void logoutSignsOutAndClears()
    {
        auto adapter = adapterFor(m_panel.service->panelBaseUrl());
        auto c = containerWith(adapter);
        settle(*c);
        auto notifier = c->notifier(authNotifierProvider);
        awaitTask(notifier->login(StandinService::demoEmail, StandinService::demoPassword));
        awaitTask(notifier->logout());
        QVERIFY(c->read(authNotifierProvider).value() == AuthState::signedOut());
        QVERIFY(m_panel.secrets->entries().isEmpty());
        QVERIFY(!m_panel.prefs->contains(AuthStore::loginExpiryKey));
        QVERIFY(!QuibAdapterTestAccess::loginData(*adapter));
        QCOMPARE(c->read(panelAdapterProvider).get(), adapter.get());
    }

    // The planName column is the expected result: a non-empty active shop name replaces the user's
    // plan name, and in every other case the name from the user info stays.
    void backpackDecidesThePlanName_data()
    {
        QTest::addColumn<std::optional<QString>>("shopName");
        QTest::addColumn<bool>("failBackpack");
        QTest::addColumn<QString>("planName");
        QTest::newRow("active shop name wins")
            << std::optional<QString>(QStringLiteral("背包套餐")) << false << QStringLiteral("背包套餐");
        QTest::newRow("empty shop name keeps the panel's")
            << std::optional<QString>(QString()) << false << QStringLiteral("面板套餐");
        QTest::newRow("no active item") << std::optional<QString>() << false << QStringLiteral("面板套餐");
        QTest::newRow("backpack failure is ignored")
            << std::optional<QString>(QStringLiteral("x")) << true << QStringLiteral("面板套餐");
    }
    void backpackDecidesThePlanName()
    {
        QFETCH(std::optional<QString>, shopName);
        QFETCH(bool, failBackpack);
        QFETCH(QString, planName);
        auto panel = std::make_shared<_GatedPanel>(m_panel.store);
        panel->user.planName = QStringLiteral("面板套餐");
        panel->activeShopName = shopName;
        panel->failBackpack = failBackpack;
        // A stored token makes the container's start-up build fetch the account, so settle()
        // returns the merged plan name.
        awaitTask(m_panel.store->saveToken(QStringLiteral("t")));
        auto c = containerWith(panel);
        QCOMPARE(settle(*c).user->planName, std::optional<QString>(planName));
    }

    // --- mended: a sign-out wins over whatever was still running ---

    void signOutDuringRefreshBringsNothingBack()
    {
        auto panel = std::make_shared<_GatedPanel>(m_panel.store);
        awaitTask(m_panel.store->saveToken(QStringLiteral("t")));
        auto c = containerWith(panel);
        QVERIFY(settle(*c).loggedIn);
        auto notifier = c->notifier(authNotifierProvider);

        Gate gate;
        panel->userGate = &gate;
        auto refresh = notifier->refresh();
        awaitTask(notifier->logout());
        QVERIFY(m_panel.secrets->entries().isEmpty());
        gate.open({});
        QVERIFY(!awaitTask(std::move(refresh)));
        QVERIFY(c->read(authNotifierProvider).value() == AuthState::signedOut());
        QVERIFY(m_panel.secrets->entries().isEmpty());
        QVERIFY(!m_panel.prefs->contains(AuthStore::loginExpiryKey));
    }

    // The login has already saved its token but waits on the account read when logout runs. When
    // it completes, no account data or expiry may reappear.
    void signOutDuringSignInBringsNothingBack()
    {
        auto panel = std::make_shared<_GatedPanel>(m_panel.store);
        auto c = containerWith(panel);
        settle(*c);
        auto notifier = c->notifier(authNotifierProvider);
        Gate gate;
        panel->userGate = &gate;
        auto login = notifier->login(QStringLiteral("a@b"), QStringLiteral("p"));
        awaitTask(notifier->logout());
        gate.open({});
        awaitTask(std::move(login));
        QVERIFY(c->read(authNotifierProvider).value() == AuthState::signedOut());
        QVERIFY(!m_panel.secrets->contains(AuthStore::userCacheKey));
        QVERIFY(!m_panel.secrets->contains(AuthStore::subCacheKey));
        QVERIFY(!m_panel.prefs->contains(AuthStore::loginExpiryKey));
    }

    // The notifier goes (the container is torn down) while a sign-in waits
    // for its cache write; the sign-in then ends without touching it, and the
    // sign-out that came first still stands.
    void notifierDestroyedDuringTheCacheWrite()
    {
        auto secrets = std::make_shared<_GatedSecretStore>();
        auto store = std::make_shared<AuthStore>(secrets, m_panel.prefs);
        auto panel = std::make_shared<_GatedPanel>(store);
        auto c = std::make_unique<Container>(
            std::initializer_list<Override>{overrideWith(authStoreProvider, store),
                                            overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(panel)),
                                            overrideWith(remoteConfigProvider, m_panel.config),
                                            overrideWith(sharedPreferencesProvider, m_panel.prefs)});
        settle(*c);
        Gate gate;
        secrets->gatedKey = AuthStore::userCacheKey;
        secrets->gate = &gate;
        auto notifier = c->notifier(authNotifierProvider);
        auto login = notifier->login(QStringLiteral("a@b"), QStringLiteral("p"));
        // Polled until the user cache write is parked on the gate.
        QTRY_VERIFY(gate.waiter);
        // Signed out meanwhile, so a living notifier would undo the cache write.
        awaitTask(notifier->logout());
        // Both references are dropped so the notifier is gone before the held write resumes.
        notifier.reset();
        c.reset();
        gate.open({});
        awaitTask(std::move(login));
        QVERIFY(!secrets->contains(AuthStore::userCacheKey));
        QVERIFY(!secrets->contains(AuthStore::subCacheKey));
        QVERIFY(!m_panel.prefs->contains(AuthStore::loginExpiryKey));
    }

    // Only writes of the user cache key fail. The sign-in still ends as data, and the expiry and
    // token are stored.
    void failedCacheWriteDoesNotFailTheSignIn()
    {
        auto c = containerWith(adapterFor(m_panel.service->panelBaseUrl()));
        settle(*c);
        m_panel.secrets->setFailingKey(AuthStore::userCacheKey);
        m_panel.secrets->setFailWrites(true);
        awaitTask(c->notifier(authNotifierProvider)->login(StandinService::demoEmail, StandinService::demoPassword));
        const AsyncValue<AuthState> v = c->read(authNotifierProvider);
        QVERIFY(v.isData());
        QVERIFY(v.value().loggedIn && !v.value().fromCache);
        QVERIFY(m_panel.prefs->contains(AuthStore::loginExpiryKey));
        QVERIFY(m_panel.secrets->contains(AuthStore::tokenKey));
    }

    void refreshWithoutAValuePublishesNothing()
    {
        auto panel = std::make_shared<_GatedPanel>(m_panel.store);
        awaitTask(m_panel.store->saveToken(QStringLiteral("t")));
        Gate buildGate;
        Gate refreshGate;
        // The start-up build's account read takes the first gate and the refresh's read takes the
        // second.
        panel->userGatesOnce = {&buildGate, &refreshGate};
        auto c = containerWith(panel);
        // Reading starts the build, which takes buildGate before the refresh is created.
        c->read(authNotifierProvider); // build starts and waits on its gate
        auto notifier = c->notifier(authNotifierProvider);
        auto refresh = notifier->refresh();
        // The refresh's read fails, so it returns false and publishes nothing. The entry stays
        // loading without a value.
        refreshGate.failWith(QStringLiteral("offline"));
        QVERIFY(!awaitTask(std::move(refresh)));
        const AsyncValue<AuthState> during = c->read(authNotifierProvider);
        QVERIFY(during.isLoading() && !during.hasValue());
        // The build then falls back to the cache (nothing cached).
        buildGate.failWith(QStringLiteral("offline"));
        const AuthState s = settle(*c);
        QVERIFY(s.loggedIn && s.fromCache && !s.user);
    }
};

QTEST_GUILESS_MAIN(TestAuthNotifier)
#include "tst_auth_notifier.moc"
