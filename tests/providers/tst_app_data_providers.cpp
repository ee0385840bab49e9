// Server, tunnel and content entries over a scripted panel and a scripted
// tunnel engine.

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_error.h"
#include "platform/preferences/preferences_store.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/state.h"
#include "support/fake_secret_store.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/scripted_panel_adapter.h"
#include "support/scripted_tunnel_service.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Each test gets fresh preferences, secret store, auth store, scripted panel, remote config and
// tunnel service from init(), and container() wires them into a Container. Several containers made
// in one test therefore share the same underlying objects, and with them the cache file and
// preference file.
class TestAppDataProviders : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts tests. init() increments it before building anything, so every test gets its own
    // preference file and server cache path inside the one temporary directory all tests share.
    int m_n = 0;
    std::shared_ptr<PreferencesStore> m_prefs;
    std::shared_ptr<FakeSecretStore> m_secrets;
    std::shared_ptr<AuthStore> m_store;
    std::shared_ptr<ScriptedPanelAdapter> m_panel;
    std::shared_ptr<RemoteConfig> m_config;
    std::shared_ptr<ScriptedTunnelService> m_tunnel;

    // Overrides the base entries with the fixture's objects. The panel and tunnel pointers are
    // converted to their base classes so each override matches the entry's declared type.
    std::unique_ptr<Container> container()
    {
        return std::make_unique<Container>(
            QList<Override>{overrideWith(remoteConfigProvider, m_config), overrideWith(authStoreProvider, m_store),
                            overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(m_panel)),
                            overrideWith(sharedPreferencesProvider, m_prefs),
                            overrideWith(tunnelServiceProvider, std::shared_ptr<TunnelServiceBase>(m_tunnel))});
    }
    // Path of this test's server cache file; for example, the third test to run uses servers3.bin.
    // init() hands the same path to the AuthStore, so the checks here look at the file that store
    // writes.
    QString cachePath() const { return m_dir.filePath(QStringLiteral("servers%1.bin").arg(m_n)); }
    // Settles the auth entry's start-up build first and then logs in, so entries that depend on
    // the login see a signed-in user.
    static void signIn(Container &c)
    {
        runTask(c.future(authNotifierProvider));
        runTask(c.notifier(authNotifierProvider)->login(QStringLiteral("u@example.com"), QStringLiteral("pw")));
    }
    // The content embeds the tag and the id, and the tag is the notice's only hashtag.
    static TgNotice notice(qint64 id, const QString &tag)
    {
        TgNotice n;
        n.id = id;
        n.content = QStringLiteral("#%1 第%2条").arg(tag).arg(id);
        n.hashtags = {tag};
        return n;
    }

private Q_SLOTS:
    // Test mode sends QStandardPaths lookups to test locations instead of the user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // ++m_n runs before cachePath() is called for the AuthStore, so the store and the checks agree
    // on the new test's path.
    void init()
    {
        m_prefs = std::make_shared<PreferencesStore>(m_dir.filePath(QStringLiteral("p%1.ini").arg(++m_n)));
        m_secrets = std::make_shared<FakeSecretStore>();
        m_store = std::make_shared<AuthStore>(m_secrets, m_prefs, AuthStore::Clock{}, cachePath());
        m_panel = std::make_shared<ScriptedPanelAdapter>(m_store);
        m_config = std::make_shared<RemoteConfig>(BuildSettings{});
        m_tunnel = std::make_shared<ScriptedTunnelService>();
    }

    // After a successful fetch the list is cached, and a later failing fetch yields the cached
    // list as data rather than an error.
    void serversFallBackToTheCache()
    {
        m_panel->servers = {ScriptedPanelAdapter::server(1, "a"), ScriptedPanelAdapter::server(2, "b"),
                            ScriptedPanelAdapter::server(3, "c")};
        auto c = container();
        signIn(*c);
        QCOMPARE(runTask(c->future(serversProvider)).size(), 3);
        // Polled because the cache is written after the list has been handed out.
        QTRY_VERIFY(QFile::exists(cachePath())); // the cache follows the list

        // The fetch fails: the cached three come back as data, in order.
        m_panel->failServers = true;
        c->invalidate(serversProvider);
        const QList<Server> cached = runTask(c->future(serversProvider));
        QCOMPARE(cached.size(), 3);
        QCOMPARE(cached[1].id, 2);
        QCOMPARE(cached[2].name, QStringLiteral("c"));
        // The failed refetch shows up as data on read(), not as an error value.
        QVERIFY(!c->read(serversProvider).hasError());
    }

    // A cache that cannot be written costs only the cache: the list just
    // downloaded is the one handed out, and the failure is logged.
    void failedCacheWriteKeepsTheFreshList()
    {
        m_panel->servers = {ScriptedPanelAdapter::server(1, "a"), ScriptedPanelAdapter::server(2, "b"),
                            ScriptedPanelAdapter::server(3, "c")};
        auto c = container();
        signIn(*c);
        QCOMPARE(runTask(c->future(serversProvider)).size(), 3);
        // Waits until all three servers are in the cache, so the write failures set up below are
        // the only reason for the logged message.
        QTRY_VERIFY(runTask(m_store->getServersCache()).value_or(QList<Json>{}).size() == 3);

        // From now on the keyring and the disk refuse every write.
        LogCapture log;
        m_secrets->setFailWrites(true);
        // Replacing the cache file with a directory of the same name makes the next file write
        // fail.
        QFile::remove(cachePath());
        QVERIFY(QDir().mkpath(cachePath()));
        m_panel->servers = {ScriptedPanelAdapter::server(7, "fresh")};
        c->invalidate(serversProvider);
        const QList<Server> servers = runTask(c->future(serversProvider));
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.first().name, QStringLiteral("fresh"));
        // Polled because the failing write runs after the fresh list has been returned.
        QTRY_VERIFY(log.text().contains("[auth] saving the server list failed"));
    }

    // The list is handed out while the cache is still on its way to a slow
    // keyring; the cache follows.
    void listComesBeforeTheCacheIsWritten()
    {
        m_panel->servers = {ScriptedPanelAdapter::server(1, "a"), ScriptedPanelAdapter::server(2, "b")};
        auto c = container();
        signIn(*c);
        // While held, secret store writes wait. The list must still arrive within the 5000 ms
        // passed to runTask.
        m_secrets->hold();
        QCOMPARE(runTask(c->future(serversProvider), 5000).size(), 2);
        // With the secret store held, the cache file has not been written yet.
        QVERIFY(!QFile::exists(cachePath()));
        m_secrets->release();
        QTRY_VERIFY(QFile::exists(cachePath()));
        m_panel->failServers = true;
        c->invalidate(serversProvider);
        // This fetch fails, so the two servers come from the cache written after release().
        QCOMPARE(runTask(c->future(serversProvider)).size(), 2);
    }

    // An empty download counts as a real result and replaces the cache. A later failing fetch then
    // throws instead of returning the empty cached list.
    void emptyListReplacesTheCache()
    {
        m_panel->servers = {ScriptedPanelAdapter::server(1, "a")};
        auto c = container();
        signIn(*c);
        runTask(c->future(serversProvider));
        m_panel->servers = {};
        c->invalidate(serversProvider);
        QVERIFY(runTask(c->future(serversProvider)).isEmpty());
        // The cache holds an empty list, not nullopt, which tells "cached nothing" apart from "no
        // cache".
        QTRY_VERIFY(runTask(m_store->getServersCache()) == std::optional<QList<Json>>(QList<Json>{}));
        m_panel->failServers = true;
        c->invalidate(serversProvider);
        bool failed = false;
        try {
            runTask(c->future(serversProvider));
        } catch (const PanelException &e) {
            // failed becomes true only for a PanelException whose message contains the expected
            // text; any other exception leaves the test.
            failed = QString::fromUtf8(e.what()).contains(QStringLiteral("订阅获取失败"));
        }
        QVERIFY(failed);
    }

    // The domain lists are joined in the order api, subscribe, middleware, and repeats are
    // dropped: {a,b} + {b,c} + {a,d} gives {a,b,c,d}.
    void dnsDomainsKeepFirstOccurrence()
    {
        m_config->apiDomains = {"a", "b"};
        m_config->subscribeDomains = {"b", "c"};
        m_config->middlewareDomains = {"a", "d"};
        auto c = container();
        QCOMPARE(c->read(serviceDomainsDnsProvider), (QStringList{"a", "b", "c", "d"}));
    }

    // The status starts as disconnected and then follows each state the service reports. The
    // connected server and the logs are taken from the service as well.
    void tunnelValuesFollowTheService()
    {
        auto c = container();
        QCOMPARE(c->read(tunnelStatusProvider), TunnelStatus::disconnected);
        QList<TunnelStatus> seen;
        // The listener records only the new value of each change; no owner object is given.
        c->listen(tunnelStatusProvider, nullptr, [&](TunnelStatus, TunnelStatus next) { seen << next; });
        m_tunnel->logs = {QStringLiteral("line")};
        m_tunnel->setState(TunnelStatus::connecting, ScriptedPanelAdapter::server(7, "七"));
        m_tunnel->setState(TunnelStatus::connected, ScriptedPanelAdapter::server(7, "七"));
        // If a tick produced a listener call, seen would hold a third entry.
        m_tunnel->tick(); // a tick does not change the status
        QCOMPARE(seen, (QList<TunnelStatus>{TunnelStatus::connecting, TunnelStatus::connected}));
        QCOMPARE(c->read(connectedServerProvider)->id, 7);
        QCOMPARE(c->read(tunnelLogsProvider), QStringList{"line"});
        // The selected server and the latencies are never set by the tunnel service, so they stay
        // empty.
        QVERIFY(!c->read(selectedServerProvider));
        QVERIFY(c->read(serverLatenciesProvider).isEmpty());
    }

    // While signed out, the notice list is empty and the panel is never asked for notices.
    void noticesNeedASignedInUser()
    {
        m_panel->tgNotices = {notice(1, "维护"), notice(2, "活动")};
        auto c = container();
        // No stored login: signed out.
        runTask(c->future(authNotifierProvider));
        QVERIFY(runTask(c->future(tgNoticeListProvider)).isEmpty());
        QCOMPARE(m_panel->count("getTgNotices"), 0);
        QCOMPARE(c->read(unreadTgNoticeCountProvider), 0);
        QVERIFY(!c->read(urgentTgNoticeProvider));

        // Signing in fetches them.
        runTask(c->notifier(authNotifierProvider)->login(QStringLiteral("u@example.com"), QStringLiteral("pw")));
        // Polled because the notice fetch is started by the sign-in and completes later.
        QTRY_COMPARE(c->read(tgNoticeListProvider).valueOr({}).size(), 2);
        QCOMPARE(c->read(unreadTgNoticeCountProvider), 2);
    }

    // Notice 1 is already marked read in the preferences, so the urgent notice is id 2, the first
    // unread one, and the unread count is 3 - 1 = 2.
    void urgentIsTheFirstUnread()
    {
        m_prefs->setStringList(_TgNoticeReadNotifier::key, {"1"});
        m_panel->tgNotices = {notice(1, "维护"), notice(2, "故障"), notice(3, "维护")};
        // The new AuthStore has its own empty secret store but shares the preferences holding the
        // read mark. m_panel still refers to the store made in init().
        m_store =
            std::make_shared<AuthStore>(std::make_shared<FakeSecretStore>(), m_prefs, AuthStore::Clock{}, cachePath());
        auto c = container();
        signIn(*c);
        QTRY_COMPARE(c->read(tgNoticeListProvider).valueOr({}).size(), 3);
        // Polled until the entry shows the single stored mark.
        QTRY_COMPARE(c->read(tgNoticeReadProvider), QList<qint64>{1});
        QCOMPARE(c->read(urgentTgNoticeProvider)->id, 2);
        QCOMPARE(c->read(unreadTgNoticeCountProvider), 2);
    }

    // Signing out leaves nothing of the account in the entries, also for
    // readers that kept watching; signing in loads them again.
    void signingOutEmptiesTheAccountsEntries()
    {
        m_panel->servers = {ScriptedPanelAdapter::server(4, "d")};
        Plan plan;
        plan.id = 9;
        m_panel->plans = {plan};
        Notice ann;
        ann.id = 1;
        m_panel->notices = {ann};
        auto c = container();
        signIn(*c);
        c->watch(serversProvider, this, [](const AsyncValue<QList<Server>> &) {});
        c->watch(plansProvider, this, [](const AsyncValue<QList<Plan>> &) {});
        QCOMPARE(runTask(c->future(serversProvider)).size(), 1);
        QCOMPARE(runTask(c->future(plansProvider)).size(), 1);
        QVERIFY(runTask(c->future(announcementProvider)).has_value());
        // The selected server and a latency of 80 for server 4 are app-side values, and sign-out
        // must clear them too.
        c->set(selectedServerProvider, ScriptedPanelAdapter::server(4, "d"));
        c->update(serverLatenciesProvider, [](auto map) {
            map[4] = 80;
            return map;
        });

        runTask(c->notifier(authNotifierProvider)->logout());
        // The non-empty default makes a loading or error value fail the check; only empty data
        // passes.
        QTRY_VERIFY(c->read(serversProvider).valueOr({ScriptedPanelAdapter::server(0, "x")}).isEmpty());
        QVERIFY(c->read(plansProvider).valueOr({plan}).isEmpty());
        QVERIFY(!runTask(c->future(announcementProvider)).has_value());
        QVERIFY(!c->read(selectedServerProvider));
        QVERIFY(c->read(serverLatenciesProvider).isEmpty());
        // Fetches made so far. Signing in again must add exactly one.
        const int fetches = m_panel->count("getServers");

        signIn(*c);
        QTRY_COMPARE(c->read(serversProvider).valueOr({}).size(), 1);
        QCOMPARE(m_panel->count("getServers"), fetches + 1);
    }

    // A mark made right after the entry is made keeps the stored marks.
    void markRightAfterCreationKeepsTheStoredMarks()
    {
        // Two marks are stored before the container exists. Marking 8 right away must append to
        // them rather than replace them.
        m_prefs->setStringList(_TgNoticeReadNotifier::key, {"3", "4"});
        auto c = container();
        runTask(c->notifier(tgNoticeReadProvider)->markRead(8));
        QCOMPARE(m_prefs->getStringList(_TgNoticeReadNotifier::key, {}), (QStringList{"3", "4", "8"}));
        // Lets queued work run before checking that the entry's own state matches what was
        // written.
        QCoreApplication::processEvents();
        QCOMPARE(c->read(tgNoticeReadProvider), (QList<qint64>{3, 4, 8}));
    }

    void readMarks()
    {
        // "x" cannot be parsed and "0" is dropped as well, so only 12 is loaded at creation.
        m_prefs->setStringList(_TgNoticeReadNotifier::key, {"12", "x", "0"});
        auto c = container();
        QCOMPARE(c->read(tgNoticeReadProvider), QList<qint64>{12}); // read at creation

        // With the key removed, marking 12, which the entry already holds, writes nothing. The
        // entry's in-memory marks decide, not the stored ones.
        m_prefs->remove(_TgNoticeReadNotifier::key);
        runTask(c->notifier(tgNoticeReadProvider)->markRead(12));
        QVERIFY(!m_prefs->contains(_TgNoticeReadNotifier::key)); // already read: nothing written
        // An empty list still writes the current marks back.
        runTask(c->notifier(tgNoticeReadProvider)->markAllRead({}));
        QCOMPARE(m_prefs->getStringList(_TgNoticeReadNotifier::key, {}), QStringList{"12"});
        runTask(c->notifier(tgNoticeReadProvider)->markRead(5));
        // New ids are appended in the order given, and ids already read are skipped: {12,5} plus 7
        // and 9 gives {12,5,7,9}.
        runTask(c->notifier(tgNoticeReadProvider)->markAllRead({7, 5, 9}));
        QCOMPARE(m_prefs->getStringList(_TgNoticeReadNotifier::key, {}), (QStringList{"12", "5", "7", "9"}));
    }

    void announcementAndFailuresBecomeEmptyValues()
    {
        Notice other;
        other.id = 2;
        Notice first;
        first.id = 1;
        first.title = QStringLiteral("公告");
        // A list holding only the notice with id 2 yields no announcement. Adding the one with id
        // 1 yields it, even though it comes second.
        m_panel->notices = {other};
        auto c = container();
        signIn(*c);
        QVERIFY(!runTask(c->future(announcementProvider)));
        m_panel->notices = {other, first};
        c->invalidate(announcementProvider);
        QCOMPARE(runTask(c->future(announcementProvider))->title, QStringLiteral("公告"));
        QVERIFY(!c->read(announcementDismissedProvider));

        // With the panel offline, the announcement and the community links become empty values,
        // while the plans entry passes the HttpError on to the caller.
        m_panel->offline = true;
        c->invalidate(announcementProvider);
        QVERIFY(!runTask(c->future(announcementProvider)));
        QVERIFY(runTask(c->future(communityLinksProvider)).isEmpty());
        bool plansFailed = false;
        try {
            runTask(c->future(plansProvider));
        } catch (const HttpError &) {
            plansFailed = true;
        }
        QVERIFY(plansFailed);
    }
};

QTEST_GUILESS_MAIN(TestAppDataProviders)
#include "tst_app_data_providers.moc"
