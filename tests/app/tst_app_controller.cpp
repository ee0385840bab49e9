// The application-level actions: quick connect with and without a stored
// last server, the tray toggles when their writes fail, and the sign-out
// hygiene (tunnel stopped, the tray still following it; the window's close
// after it quits fully).

#include "../pages/shell_fixture.h"

#include "platform/autostart/autostart.h"
#include "services/tunnel_service.h"
#include "state/state.h"
#include "support/drain_events.h"
#include "support/standin_core_fixture.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

namespace {
class _FailingAutostart : public Autostart {
public:
    void setup(const QString &, const QString &) override {}
    bool enable() override { return false; }
    bool disable() override { return false; }
    bool isEnabled() const override { return false; }
};
} // namespace

class TestAppController : public QObject {
    Q_OBJECT
    ShellFixture f;

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void quickConnect_data()
    {
        QTest::addColumn<int>("lastId"); // 0: none stored
        QTest::addColumn<bool>("autoSelect");
        QTest::addColumn<int>("target");
        QTest::newRow("no last server") << 0 << true << 0;
        QTest::newRow("last server listed") << 12 << false << 12;
        QTest::newRow("last server gone") << 99 << true << 0;
    }
    void quickConnect()
    {
        QFETCH(int, lastId);
        QFETCH(bool, autoSelect);
        QFETCH(int, target);
        f.panel->servers = {ScriptedPanelAdapter::server(11, "a"), ScriptedPanelAdapter::server(12, "b")};
        if (lastId)
            f.prefs->setInt(QStringLiteral("orvex_last_server_id"), lastId);
        f.prefs->setBool(QStringLiteral("orvex_default_final_proxy"), true);
        f.prefs->setStringList(QStringLiteral("orvex_proxy_rules"), {QStringLiteral("example.org")});
        f.config->apiDomains = {QStringLiteral("api.example")};
        f.config->subscribeDomains = {QStringLiteral("sub.example")};
        f.config->middlewareDomains = {QStringLiteral("api.example")};
        f.signIn();
        f.c->set(proxyModeProvider, ProxyMode::global);
        // The application follows the TUN switch from its start (for the
        // tray), so the switch is turned on through its entry.
        runTask(f.c->notifier(tunModeProvider)->setValue(true));
        f.app->registerTrayRoutines();
        runTask(f.tray->init());

        f.icon->clickKey(QStringLiteral("connect"));
        QTRY_COMPARE(f.tunnel->connects.size(), 1);
        const auto call = f.tunnel->connects[0];
        QCOMPARE(call.autoSelect, autoSelect);
        if (autoSelect)
            QCOMPARE(call.servers.size(), 2);
        else
            QCOMPARE(call.server->id, target);
        QCOMPARE(call.proxyMode, ProxyMode::global);
        QCOMPARE(call.tunMode, true);
        QCOMPARE(call.defaultFinalProxy, true);
        QCOMPARE(call.pacMode, true);
        QCOMPARE(call.customProxyRules, QStringList{"example.org"});
        QCOMPARE(call.serviceDomains, (QStringList{"api.example", "sub.example"}));
        QCOMPARE(call.userUuid, QStringLiteral("user-uuid"));
    }

    void quickConnectWithoutServersShowsTheWindow()
    {
        f.panel->failServers = true; // and nothing cached
        f.signIn();
        QVERIFY(!f.window->isVisible());
        runTask(f.app->quickConnect());
        QVERIFY(f.window->isVisible());
        QVERIFY(f.tunnel->connects.isEmpty());
    }

    void failingTogglesNeverEscape()
    {
        // Preferences that cannot be written, start at log-on that refuses.
        // (A folder where the preferences file should be.)
        const QString blocked = f.dir.filePath(QStringLiteral("blocked%1.ini").arg(f.n));
        QVERIFY(QDir().mkpath(blocked));
        auto blockedPrefs = std::make_shared<PreferencesStore>(blocked);
        f.tearDown();
        f.extraOverrides = {overrideWith(autostartProvider, std::make_shared<AutostartNotifier>(
                                                                false, std::make_shared<_FailingAutostart>())),
                            overrideWith(sharedPreferencesProvider, blockedPrefs)};
        f.setUp();
        f.signIn();
        MainShell *shell = f.makeShell();
        Q_UNUSED(shell);
        QTRY_VERIFY(f.icon && !f.icon->menu.isEmpty());

        QTest::ignoreMessage(QtDebugMsg, "[autostart] toggle failed: the entry could not be registered");
        f.icon->clickKey(QStringLiteral("autostart"));
        drainEvents();
        QCOMPARE(f.c->read(autostartProvider), false);
        QVERIFY(!TrayMenuItem::findByKey(f.icon->menu, "autostart")->checked);

        // The TUN write fails: logged; the switch stays on for the run, as the mark says.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[tunnel\\] TUN switch failed: "));
        f.icon->clickKey(QStringLiteral("tun"));
        QTRY_VERIFY(TrayMenuItem::findByKey(f.icon->menu, "tun")->checked);
        QCOMPARE(f.c->read(tunModeProvider), true);
    }

    void signingOutStopsTheTunnel()
    {
        f.signIn();
        runTask(f.tunnel->connect(ScriptedPanelAdapter::server(3, "c"), ConnectRequest{}));
        runTask(f.c->notifier(authNotifierProvider)->logout());
        QTRY_COMPARE(f.tunnel->disconnects, 1);
        QCOMPARE(f.tunnel->status(), TunnelStatus::disconnected);
    }

    // The tray belongs to the application, not to a screen: after a sign-out
    // (no main shell any more) it still shows the tunnel stopping.
    void trayFollowsTheTunnelAfterSignOut()
    {
        runTask(f.tray->init());
        f.signIn();
        runTask(f.tunnel->connect(ScriptedPanelAdapter::server(3, "c"), ConnectRequest{}));
        QTRY_COMPARE(f.icon->icon, QStringLiteral("assets/icons/tray_connected.ico"));
        runTask(f.c->notifier(authNotifierProvider)->logout());
        QTRY_COMPARE(f.icon->icon, QStringLiteral("assets/icons/tray_disconnected.ico"));
        QTRY_COMPARE(f.icon->toolTip, QStringLiteral("Velmora · 未连接"));
    }

    // Quitting awaits the clear of the system proxy itself: commands still
    // queued when the process ends would die with it. Right after the start
    // the applying commands are still under way; each takes a while here.
    void quitRightAfterConnectPutsTheProxyBack()
    {
        StandinCoreFixture core;
        core.runner->setDelayMs(150);
        const std::shared_ptr<TunnelService> engine(core.makeService());
        f.tearDown();
        f.extraOverrides = {overrideWith(tunnelServiceProvider, std::shared_ptr<TunnelServiceBase>(engine))};
        f.setUp();
        QList<QStringList> finishedAtExit;
        f.app->exitProcess = [&](int code) {
            f.exits << code;
            for (const QStringList &line : core.runner->finishedCommandLines())
                finishedAtExit << line.mid(1);
        };
        StandinCoreFixture::connect(*engine, StandinCoreFixture::server("n1"));
        QTRY_COMPARE_WITH_TIMEOUT(engine->status(), TunnelStatus::connected, 15000);
        runTask(f.app->quitApp());
        QCOMPARE(f.exits, QList<int>{0});
        QCOMPARE(finishedAtExit, core.httpApplyCommands() + StandinCoreFixture::clearCommands());
    }

    void closingWithoutAShellQuits()
    {
        f.window->show();
        runTask(f.tunnel->connect(ScriptedPanelAdapter::server(3, "c"), ConnectRequest{}));
        f.window->close();
        QTRY_COMPARE(f.exits, QList<int>{0});
        QCOMPARE(f.tunnel->disconnects, 1);
    }
};

QTEST_MAIN(TestAppController)
#include "tst_app_controller.moc"
