#include "app/orvex_app.h"

#include "app/app_controller.h"
#include "app/start_up_close_guard.h"
#include "app/system_tray.h"
#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "pages/router.h"
#include "pages/update/update_dialog.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/app_info/app_info.h"
#include "platform/async/detach.h"
#include "platform/autostart/autostart.h"
#include "platform/gui/session/session_end.h"
#include "platform/gui/translations/qt_translations.h"
#include "platform/gui/window/first_frame.h"
#include "platform/gui/window/window_manager.h"
#include "platform/http/http_client_factory.h"
#include "platform/installer/installer_launcher.h"
#include "platform/logging/log_categories.h"
#include "platform/preferences/preferences_store.h"
#include "platform/secret_store/fallback_secret_store.h"
#include "platform/secret_store/keychain_secret_store.h"
#include "platform/single_instance/single_instance.h"
#include "providers/app_data_providers.h"
#include "providers/base_providers.h"
#include "services/rule_set_service.h"
#include "services/singbox_config.h"
#include "services/tray_service.h"
#include "services/tunnel_service.h"
#include "services/update_installer.h"
#include "state/state.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

OrvexApp::OrvexApp(QList<Override> overrides, OrvexAppParts parts, QObject *parent)
    : QObject(parent), m_container(std::make_unique<Container>(overrides)), m_parts(parts)
{
    if (parts.instanceLock)
        parts.instanceLock->setParent(this);
    Container::setCurrent(m_container.get());
    m_controller = new AppController(*m_container, parts.windowManager, systemTrayService(), this);
    // The engine from the start, before the sign-in screen: its check of the
    // system proxy settings takes back what a crash left pointing at this
    // client (the settings would otherwise stay on a dead port until someone
    // signs in).
    m_container->read(tunnelServiceProvider);

    // The operating system asking the client to end (a log-out, a shut-down,
    // a termination signal) runs the quit sequence, so the system proxy is
    // put back before the process ends.
    SessionEndWatcher *sessionEnd = SessionEndWatcher::install(this);
    QObject::connect(sessionEnd, &SessionEndWatcher::endRequested, this, [this](const QString &reason) {
        if (m_controller->quitting())
            return;
        qCDebug(lcTunnel).noquote() << "[tunnel] " + reason + ": quitting";
        detachTask(m_controller->quitApp(), lcTunnel(), QStringLiteral("[tunnel] quit"));
    });
    m_controller->exitProcess = [sessionEnd = QPointer<SessionEndWatcher>(sessionEnd)](int code) {
        if (sessionEnd)
            sessionEnd->release();
        QCoreApplication::exit(code);
    };

    // Theme and language follow their settings; a change of the theme fades
    // over 200 ms.
    bool first = true;
    m_container->watch(themeModeProvider, this, [first](ThemeMode mode) mutable {
        Theme::apply(mode, !first);
        first = false;
    });
    m_container->watch(localeProvider, this, [](const QString &code) { QtTranslations::install(code); });

    if (parts.window) {
        // The window's content: the router fills it, over the theme's background.
        QWidget *root = parts.window;
        for (QObject *child : root->children()) {
            if (auto *w = qobject_cast<QWidget *>(child)) {
                // The start-up splash: hidden at once, so its spinner stops
                // turning even where the deferred delete waits for an outer
                // event loop.
                w->hide();
                w->deleteLater();
            }
        }
        delete root->layout();
        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        m_router = new OrvexRouterDelegate(*m_container, *m_controller, root);
        m_router->setAutoFillBackground(true);
        layout->addWidget(m_router);
        m_router->show();
    }
    afterFirstFrame = [this] { _checkForUpdate(); };
    QTimer::singleShot(0, this, [this] {
        if (afterFirstFrame)
            afterFirstFrame();
    });
}

void OrvexApp::_checkForUpdate()
{
    if (!m_router || !m_parts.window)
        return; // the root is no longer shown
    Container *container = m_container.get();
    QPointer<AppController> controller = m_controller;
    auto installer = std::make_shared<UpdateInstaller>(
        std::shared_ptr<InstallerLauncher>(InstallerLauncher::createSystem()),
        // Before the installer starts: the tunnel down and the system proxy
        // cleared, so nothing points at the port of a core that ends with us.
        [container] { return UpdateInstaller::releaseTunnel(container->read(tunnelServiceProvider)); },
        [controller](int code) {
            if (controller && controller->exitProcess)
                controller->exitProcess(code);
        });
    std::shared_ptr<RemoteConfig> config;
    try {
        config = m_container->read(remoteConfigProvider);
    } catch (...) {
        return; // no configuration, no offer
    }
    detachTask(checkForUpdate(m_parts.window, config, installer), lcUpdate(),
               QStringLiteral("[update] orvex app checkForUpdate"));
}

OrvexApp::~OrvexApp()
{
    delete m_router.data();
    if (Container::current() == m_container.get())
        Container::setCurrent(nullptr);
}

QString panelBaseUrl(const QStringList &middlewareDomains, const QStringList &apiDomains, const QString &builtInDomain)
{
    QString url = QStringLiteral("https://") + (apiDomains.isEmpty() ? builtInDomain : apiDomains.first());
    if (!middlewareDomains.isEmpty())
        url = QStringLiteral("https://") + middlewareDomains.first();
    return url;
}

namespace {

QWidget *makeWindow()
{
    auto *window = new QWidget;
    window->setObjectName(QStringLiteral("mainWindow"));
    // Until the user interface starts, the window shows the splash.
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splash = new _SplashScreen(window);
    layout->addWidget(splash);
    return window;
}

// A start that does not hold the one-client lock: true when a running
// client took over (it shows its window), so this start ends. Without a lock
// at all (its folder cannot be written) a running client may still answer;
// when none does, this start goes on.
QCoro::Task<bool> handedToRunningClient(SingleInstance &instance)
{
    const bool secondary = instance.role() == SingleInstance::Role::secondary;
    const bool answered =
        co_await instance.activateRunning(secondary ? std::chrono::seconds(5) : std::chrono::seconds(1));
    if (!secondary && !answered)
        co_return false;
    qCDebug(lcUi).noquote() << (answered ? "[ui] the running client shows its window; this start ends"
                                         : "[ui] the running client did not answer; this start ends");
    co_return true;
}

// The engine as start-up makes it, minus the check of the system proxy that
// takes back what points at the client's ports: in a start without the
// one-client lock that may be another client's live setting.
Override engineWithoutStaleProxyCheck()
{
    return overrideWith(tunnelServiceProvider, [](Ref ref) {
        TunnelService::Options options = TunnelService::defaultOptions(BuildSettings::compiled());
        options.clearStaleProxyAtStart = false;
        auto service = std::make_shared<TunnelService>(std::move(options));
        ref.onDispose([service] { service->dispose(); });
        return std::static_pointer_cast<TunnelServiceBase>(service);
    });
}

} // namespace

QCoro::Task<OrvexApp *> startOrvex()
{
    const BuildSettings &settings = BuildSettings::compiled();

    // One client per user, before anything else: a second start brings the
    // running one's window to the front and ends, leaving the system proxy
    // and the core to the client that set them.
    auto instance = std::make_unique<SingleInstance>();
    const SingleInstance::Role role = instance->acquire();
    if (role != SingleInstance::Role::primary && co_await handedToRunningClient(*instance)) {
        QCoreApplication::exit(0);
        co_return nullptr;
    }
    // A later start shows the window, from the moment it exists.
    auto windowForLaterStarts = std::make_shared<QPointer<WindowManager>>();
    QObject::connect(instance.get(), &SingleInstance::activationRequested, instance.get(), [windowForLaterStarts] {
        if (WindowManager *wm = windowForLaterStarts->data()) {
            wm->show();
            wm->focus();
        }
    });

    // 3. Shipped rule sets and PAC list into the documents folder.
    co_await RuleSetService::ensureInitialFiles();

    // 4-5. The window: restored, 960 x 680 centred on the display under the
    // cursor, at least 480 x 560, then shown and focused.
    QWidget *window = makeWindow();
    auto *wm = new WindowManager(window, qApp);
    *windowForLaterStarts = wm;
    auto *closeGuard = new StartUpCloseGuard(
        window, [](int code) { QCoreApplication::exit(code); }, qApp);
    wm->waitUntilReadyToShow(WindowOptions{}, [wm] {
        wm->show();
        wm->focus();
    });
    // The window is painted before the rest of start-up runs; the splash
    // shows while it does.
    co_await firstFrameOf(window, std::chrono::milliseconds(200));

    // Every HTTP client of the process is made with this set-up; the first
    // one is made below (remote configuration, panel adapter, tunnel engine).
    HttpClientFactory::install(settings.extraCaPem, settings.namedHosts());

    // 6. Start at log-on: set up and queried, nothing registered.
    bool autostartEnabled = false;
    std::shared_ptr<Autostart> autostart;
    try {
        QString name = AppInfo::name();
        if (name.isEmpty())
            name = QStringLiteral("Orvex");
        const QString exe = AppInfo::executablePath();
        if (exe.isEmpty())
            throw std::runtime_error("no executable path");
        autostart = std::shared_ptr<Autostart>(Autostart::createSystem());
        autostart->setup(name, exe);
        autostartEnabled = autostart->isEnabled();
    } catch (...) {
        autostartEnabled = false;
    }

    // 7-9. The login storage (its expiry lives among the preferences, so the
    // preferences are opened with it), the built-in remote configuration.
    auto preferences = std::make_shared<PreferencesStore>(QStringLiteral("Orvex"), QStringLiteral("Orvex"));
    auto secrets = std::make_shared<FallbackSecretStore>(
        std::make_unique<KeychainSecretStore>(QStringLiteral("Orvex"), AuthStore::secretKeys()));
    auto authStore = std::make_shared<AuthStore>(secrets, preferences);
    auto remoteConfig = std::make_shared<RemoteConfig>(settings);

    // 10. The two fragmentation flags before any screen exists.
    SingboxConfig::recordFragment = preferences->getBool(QStringLiteral("orvex_record_fragment"), true);
    SingboxConfig::deepFragment = preferences->getBool(QStringLiteral("orvex_deep_fragment"), false);

    // 11-13.
    co_await remoteConfig->load();
    if (closeGuard->closed())
        co_return nullptr;
    const QString baseUrl = panelBaseUrl(remoteConfig->middlewareDomains, remoteConfig->apiDomains, settings.apiDomain);
    auto adapter = std::make_shared<QuibAdapter>(authStore, baseUrl, remoteConfig);

    // 14-15.
    QList<Override> overrides{
        overrideWith(remoteConfigProvider, remoteConfig),
        overrideWith(authStoreProvider, authStore),
        overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(adapter)),
        overrideWith(sharedPreferencesProvider, preferences),
        overrideWith(autostartProvider, std::make_shared<AutostartNotifier>(autostartEnabled, autostart)),
    };
    if (role != SingleInstance::Role::primary)
        overrides.append(engineWithoutStaleProxyCheck());
    closeGuard->release();
    closeGuard->deleteLater();
    co_return new OrvexApp(overrides, OrvexAppParts{window, wm, instance.release()}, qApp);
}
