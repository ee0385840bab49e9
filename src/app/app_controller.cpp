#include "app/app_controller.h"

#include "platform/gui/window/window_manager.h"
#include "platform/preferences/preferences_store.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/module_providers.h"
#include "services/tray_service.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QWidget>

namespace {

// The window's close button while no main shell intercepts it (signed out):
// the close becomes a full quit, so the tunnel never outlives the window.
class _CloseToQuit : public QObject {
public:
    _CloseToQuit(AppController *app, WindowManager *wm) : QObject(app), m_app(app), m_wm(wm) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && m_wm && watched == m_wm->window() && !m_wm->isPreventClose()
            && !m_app->quitting()) {
            event->ignore();
            QCoro::connect(m_app->quitApp(), m_app, [] {});
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppController *m_app;
    QPointer<WindowManager> m_wm;
};

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown failure");
}

// Fire-and-forget: no failure leaves an event handler.
// Every action here is about the tunnel except the start-at-log-on toggle,
// which logs under its own prefix.
template<typename T>
void detach(QCoro::Task<T> task, const char *what, const char *prefix = "[tunnel] ")
{
    [](QCoro::Task<T> t, QString label) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("%1 failed: %2").arg(label, describe(std::current_exception()));
        }
    }(std::move(task), QString::fromLatin1(prefix) + QString::fromLatin1(what));
}

} // namespace

AppController::AppController(Container &container, WindowManager *window, TrayService &tray, QObject *parent)
    : QObject(parent), m_container(container), m_window(window), m_tray(tray)
{
    exitProcess = [](int code) { QCoreApplication::exit(code); };
    if (window && window->window())
        window->window()->installEventFilter(new _CloseToQuit(this, window));

    // Signing out stops the tunnel (and with it clears the system proxy): the
    // next account must not inherit the previous one's connection.
    m_container.listen(authNotifierProvider, this,
                       [this](const AsyncValue<AuthState> &prev, const AsyncValue<AuthState> &next) {
                           const bool was = prev.hasValue() && prev.value().loggedIn;
                           const bool is = next.hasValue() && next.value().loggedIn;
                           if (was && !is)
                               detach(stopTunnelAfterSignOut(), "disconnect after sign-out");
                       });
}

QCoro::Task<void> AppController::stopTunnelAfterSignOut()
{
    const auto service = m_container.read(tunnelServiceProvider);
    if (service->status() != TunnelStatus::disconnected)
        co_await service->disconnect();
}

void AppController::registerTrayRoutines()
{
    QPointer<AppController> self(this);
    m_tray.showRoutine = [self] {
        if (self)
            self->showWindow();
    };
    m_tray.connectRoutine = [self] {
        if (self)
            detach(self->quickConnect(), "quick connect");
    };
    m_tray.disconnectRoutine = [self] {
        if (self)
            self->disconnect();
    };
    m_tray.proxyModeRoutine = [self](ProxyMode mode) {
        if (self)
            self->setProxyMode(mode);
    };
    m_tray.tunRoutine = [self](bool on) {
        if (self)
            self->setTunMode(on);
    };
    m_tray.autostartRoutine = [self] {
        if (self)
            self->toggleAutostart();
    };
    m_tray.quitRoutine = [self] {
        if (self)
            detach(self->quitApp(), "quit");
    };
}

void AppController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->focus();
}

void AppController::disconnect()
{
    detach(m_container.read(tunnelServiceProvider)->disconnect(), "disconnect");
}

void AppController::setProxyMode(ProxyMode mode)
{
    m_container.set(proxyModeProvider, mode);
}

void AppController::setTunMode(bool on)
{
    detach(m_container.notifier(tunModeProvider)->setValue(on), "TUN switch");
}

void AppController::toggleAutostart()
{
    detach(m_container.notifier(autostartProvider)->toggle(), "toggle", "[autostart] ");
}

QCoro::Task<void> AppController::quickConnect()
{
    QPointer<AppController> self(this);
    Container &c = m_container;
    const std::optional<qint64> lastId = c.read(lastServerIdProvider);

    QList<Server> servers;
    try {
        servers = co_await c.future(serversProvider);
    } catch (...) {
        if (!self)
            co_return;
        servers = c.read(serversProvider).valueOr({});
    }
    if (!self)
        co_return;
    if (servers.isEmpty()) {
        showWindow();
        co_return;
    }

    const AsyncValue<AuthState> auth = c.read(authNotifierProvider);
    const QString uuid = auth.hasValue() && auth.value().user ? auth.value().user->uuid : QString();

    std::optional<Server> target;
    if (lastId) {
        for (const Server &s : servers) {
            if (s.id == *lastId) {
                target = s;
                break;
            }
        }
    }

    const bool tun = c.read(tunModeProvider);
    const ProxyMode mode = c.read(proxyModeProvider);
    const bool pac = c.read(pacModeProvider);
    const QStringList customDirect = c.read(customDirectRulesProvider);
    const QStringList customProxy = c.read(customProxyRulesProvider);
    const QStringList subDirect = c.read(subscriptionDirectRulesProvider);
    const QStringList subProxy = c.read(subscriptionProxyRulesProvider);
    const QStringList domains = c.read(serviceDomainsDnsProvider);
    const QList<AppRoute> routes = c.read(appRoutesProvider);
    const bool lan = c.read(lanProxyEnabledProvider);
    const RuleSetPaths paths = c.read(localRuleSetPathsProvider).valueOr(std::nullopt);
    const bool finalProxy = c.read(defaultFinalProxyProvider);
    const QList<ModuleRule> moduleRules = c.read(enabledModuleRulesProvider);
    const auto service = c.read(tunnelServiceProvider);

    if (target) {
        co_await service->connect(*target, routes, customDirect, customProxy, lan, pac, mode, paths, domains,
                                  subDirect, subProxy, tun, uuid, finalProxy, moduleRules);
    } else {
        co_await service->connectAutoSelect(servers, routes, customDirect, customProxy, lan, pac, mode, paths,
                                            domains, subDirect, subProxy, tun, uuid, finalProxy, moduleRules);
    }
}

QCoro::Task<void> AppController::quitApp()
{
    if (m_quitting)
        co_return;
    m_quitting = true;
    QPointer<AppController> self(this);
    const auto service = m_container.read(tunnelServiceProvider);
    if (service->status() != TunnelStatus::disconnected) {
        try {
            co_await service->disconnect();
        } catch (...) {
            // Staying would leave the user no way out; the engine's own
            // teardown still stops the core when the process ends.
            qDebug().noquote() << QStringLiteral("[tunnel] disconnect before quitting failed: %1")
                                      .arg(describe(std::current_exception()));
        }
        if (!self)
            co_return;
    }
    co_await m_tray.destroy();
    if (!self)
        co_return;
    if (beforeWindowDestroyed)
        beforeWindowDestroyed();
    if (m_window)
        m_window->destroy();
    if (exitProcess)
        exitProcess(0);
}
