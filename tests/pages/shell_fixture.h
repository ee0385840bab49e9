/*
 * Builds the real application controller and provider container around a main shell, putting in
 * per-test preferences, a secret store, an auth store, a scripted panel adapter, remote config and
 * a scripted tunnel service through provider overrides. setUp must run before signIn or makeShell.
 * extraOverrides must be filled before setUp to be included. Each setUp names its preferences and
 * server files with a fresh counter inside one temporary directory, so no case reads another
 * case's files. tearDown deletes the window first, lets pending events run, then releases the
 * controller, the container and the tray in that order.
 */
#pragma once

// The application around a main shell, with fakes only for the tray icon, the
// clock, the panel and the tunnel engine.

#include "app/app_controller.h"
#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "pages/main_shell.h"
#include "platform/gui/window/window_manager.h"
#include "platform/preferences/preferences_store.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "services/tray_service.h"
#include "state/state.h"
#include "support/fake_secret_store.h"
#include "support/fake_tray_icon.h"
#include "support/run_task.h"
#include "support/scripted_panel_adapter.h"
#include "support/scripted_tunnel_service.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

struct ShellFixture {
    QTemporaryDir dir;
    // Counter bumped by each setUp, giving every case its own file names: p1.ini with
    // servers1.bin, then p2.ini with servers2.bin.
    int n = 0;
    std::shared_ptr<PreferencesStore> prefs;
    std::shared_ptr<FakeSecretStore> secrets;
    std::shared_ptr<AuthStore> store;
    std::shared_ptr<ScriptedPanelAdapter> panel;
    std::shared_ptr<RemoteConfig> config;
    std::shared_ptr<ScriptedTunnelService> tunnel;
    // Set only when the tray service calls its factory; the icon itself is owned through the
    // unique_ptr the factory hands back.
    FakeTrayIcon *icon = nullptr;
    std::unique_ptr<TrayService> tray;
    QPointer<QWidget> window;
    QPointer<WindowManager> wm;
    std::unique_ptr<Container> c;
    std::unique_ptr<AppController> app;
    // Exit codes the controller asked for, recorded instead of ending the test process.
    QList<int> exits;
    // The time every clock() returns, read at each call, so a test can move it forward between
    // steps.
    qint64 nowMs = 1'000'000;
    QList<Override> extraOverrides;

    MainShell::Clock clock()
    {
        // Captures this, so shells built from this clock must not outlive the fixture.
        return [this] { return nowMs; };
    }

    void setUp()
    {
        exits.clear();
        nowMs = 1'000'000;
        prefs = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p%1.ini").arg(++n)));
        secrets = std::make_shared<FakeSecretStore>();
        store = std::make_shared<AuthStore>(secrets, prefs, AuthStore::Clock{},
                                            dir.filePath(QStringLiteral("servers%1.bin").arg(n)));
        panel = std::make_shared<ScriptedPanelAdapter>(store);
        panel->user.uuid = QStringLiteral("user-uuid");
        config = std::make_shared<RemoteConfig>(BuildSettings{});
        tunnel = std::make_shared<ScriptedTunnelService>();
        tray = std::make_unique<TrayService>([this] {
            auto i = std::make_unique<FakeTrayIcon>();
            icon = i.get();
            return i;
        });
        window = new QWidget;
        new QVBoxLayout(window);
        window->resize(960, 680);
        wm = new WindowManager(window, window);
        // The panel and tunnel fakes are shared as their base types, so the app works on the same
        // objects the test scripts.
        QList<Override> overrides{overrideWith(remoteConfigProvider, config), overrideWith(authStoreProvider, store),
                                  overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(panel)),
                                  overrideWith(sharedPreferencesProvider, prefs),
                                  overrideWith(tunnelServiceProvider, std::shared_ptr<TunnelServiceBase>(tunnel))};
        overrides << extraOverrides;
        c = std::make_unique<Container>(overrides);
        app = std::make_unique<AppController>(*c, wm, *tray);
        app->exitProcess = [this](int code) { exits << code; };
    }

    void tearDown()
    {
        delete window.data();
        // Steps the screens left waiting on the event loop (a zero-time
        // timer) resume now, see their screen gone and end, instead of
        // staying suspended past the test.
        QCoreApplication::processEvents();
        // The controller goes before the container and tray it was built from.
        app.reset();
        c.reset();
        tray.reset();
        extraOverrides.clear();
    }

    void signIn()
    {
        // Waits for the auth notifier's first value before logging in through it.
        runTask(c->future(authNotifierProvider));
        runTask(c->notifier(authNotifierProvider)->login(QStringLiteral("u@example.com"), QStringLiteral("pw")));
    }

    // A shell filling the window, as the router places it.
    MainShell *makeShell()
    {
        // Parented to the window, so tearDown's delete of the window also removes the shell.
        auto *shell = new MainShell(*c, *app, clock(), window);
        window->layout()->addWidget(shell);
        return shell;
    }
};
