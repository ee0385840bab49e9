/*
 * Implements the controller that lives for the whole run and turns tray actions, sign-out and the
 * window's close button into tunnel operations and the quit sequence. The constructor filters the
 * window's close, listens to the auth and tunnel-status providers (stopping the tunnel on sign-out
 * and asking for freed memory to be released), and through followWithTray keeps the tray icon
 * current. registerTrayRoutines gives the tray callbacks that hold only a QPointer to the
 * controller, so a routine fired after it is deleted does nothing. Asynchronous work is started
 * with detachTask under a log category and label, and quitApp guards itself with m_quitting.
 */
#include "app/app_controller.h"

#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/gui/window/window_manager.h"
#include "platform/logging/log_categories.h"
#include "platform/memory/freed_memory.h"
#include "platform/preferences/preferences_store.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/connect_request_reader.h"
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
    // A close becomes a quit only when it targets the manager's window, no shell has asked to
    // prevent closing, and no quit is under way; otherwise it passes on unchanged. Ignoring the
    // event keeps the window alive while quitApp tears things down, and returning true stops it
    // here.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && m_wm && watched == m_wm->window() && !m_wm->isPreventClose() &&
            !m_app->quitting()) {
            event->ignore();
            detachTask(m_app->quitApp(), lcTunnel(), QStringLiteral("[tunnel] app controller quitApp"));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppController *m_app;
    // A QPointer, so a deleted WindowManager leaves it null and closes then pass through.
    QPointer<WindowManager> m_wm;
};

} // namespace

AppController::AppController(Container &container, WindowManager *window, TrayService &tray, QObject *parent)
    : QObject(parent), m_container(container), m_window(window), m_tray(tray)
{
    exitProcess = [](int code) { QCoreApplication::exit(code); };
    if (window && window->window())
        window->window()->installEventFilter(new _CloseToQuit(this, window));

    // Signing out stops the tunnel (and with it clears the system proxy): the
    // next account must not inherit the previous one's connection.
    m_container.listen(
        authNotifierProvider, this, [this](const AsyncValue<AuthState> &prev, const AsyncValue<AuthState> &next) {
            // An AsyncValue without a value (loading or failed) counts as signed out, so going
            // from signed in to loading also stops the tunnel.
            const bool was = prev.hasValue() && prev.value().loggedIn;
            const bool is = next.hasValue() && next.value().loggedIn;
            if (was && !is)
                detachTask(stopTunnelAfterSignOut(), lcTunnel(), QStringLiteral("[tunnel] disconnect after sign-out"));
            // Memory is released on both sign-in and sign-out.
            if (was != is)
                FreedMemory::releaseSoon();
        });
    // Setting a connection up or down frees more than the client keeps.
    m_container.listen(tunnelStatusProvider, this, [](TunnelStatus prev, TunnelStatus next) {
        // Only a change into connected or disconnected counts; intermediate statuses and repeats
        // of the same status are skipped.
        if (prev != next && (next == TunnelStatus::connected || next == TunnelStatus::disconnected))
            FreedMemory::releaseSoon();
    });

    followWithTray();
}

void AppController::followWithTray()
{
    // For the whole run, not per screen: the tray must keep showing the
    // tunnel after a sign-out, when no main shell exists any more.
    TrayService &tray = m_tray;
    m_container.listen(
        tunnelServiceProvider, this,
        [&tray](const std::shared_ptr<TunnelServiceBase> &, const std::shared_ptr<TunnelServiceBase> &s) {
            // Every change of the service sends a full update; clearServerName is set when there
            // is no current server, so the tray can drop an old name.
            const std::optional<Server> server = s->currentServer();
            TrayUpdate u;
            u.status = s->status();
            if (server)
                u.serverName = server->name;
            u.clearServerName = !server;
            detachTask(tray.update(u), lcTunnel(), QStringLiteral("[tunnel] tray update"));
        });
    m_container.listen(proxyModeProvider, this, [&tray](ProxyMode, ProxyMode next) {
        // Only the field that changed is set; the rest of the TrayUpdate keeps its defaults.
        detachTask(tray.update({.proxyMode = next}), lcTunnel(), QStringLiteral("[tunnel] tray update"));
    });
    m_container.listen(tunModeProvider, this, [&tray](bool, bool next) {
        detachTask(tray.update({.tunMode = next}), lcTunnel(), QStringLiteral("[tunnel] tray update"));
    });
    m_container.listen(autostartProvider, this, [&tray](bool, bool next) {
        detachTask(tray.update({.autostart = next}), lcTunnel(), QStringLiteral("[tunnel] tray update"));
    });
}

QCoro::Task<void> AppController::stopTunnelAfterSignOut()
{
    // The service is read when the sign-out happens, not when the listener was registered.
    const auto service = m_container.read(tunnelServiceProvider);
    co_await service->disconnectAndClear();
}

void AppController::registerTrayRoutines()
{
    // The tray may call its routines after this object is gone, so each one checks the pointer
    // first.
    QPointer<AppController> self(this);
    m_tray.showRoutine = [self] {
        if (self)
            self->showWindow();
    };
    m_tray.connectRoutine = [self] {
        if (self)
            detachTask(self->quickConnect(), lcTunnel(), QStringLiteral("[tunnel] quick connect"));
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
            detachTask(self->quitApp(), lcTunnel(), QStringLiteral("[tunnel] quit"));
    };
}

void AppController::initTray()
{
    registerTrayRoutines();
    TrayService &tray = m_tray;
    Container &c = m_container;
    // Once the tray's init completes, it gets one full snapshot of status, server, modes and
    // autostart. If any provider throws, the failure is only logged and the tray keeps its initial
    // state.
    QCoro::connect(tray.init(), &tray, [&tray, &c] {
        try {
            const auto service = c.read(tunnelServiceProvider);
            const std::optional<Server> server = service->currentServer();
            TrayUpdate u;
            u.status = service->status();
            if (server)
                u.serverName = server->name;
            u.proxyMode = c.read(proxyModeProvider);
            u.tunMode = c.read(tunModeProvider);
            u.autostart = c.read(autostartProvider);
            detachTask(tray.update(u), lcTunnel(), QStringLiteral("[tunnel] tray update"));
        } catch (const std::exception &e) {
            qCDebug(lcTunnel).noquote() << QStringLiteral("[tunnel] tray set-up failed: %1").arg(exceptionText(e));
        }
    });
}

void AppController::showWindow()
{
    // Null once the WindowManager has been deleted.
    if (!m_window)
        return;
    m_window->show();
    m_window->focus();
}

void AppController::disconnect()
{
    detachTask(m_container.read(tunnelServiceProvider)->disconnect(), lcTunnel(),
               QStringLiteral("[tunnel] disconnect"));
}

void AppController::setProxyMode(ProxyMode mode) { m_container.set(proxyModeProvider, mode); }

void AppController::setTunMode(bool on)
{
    detachTask(m_container.notifier(tunModeProvider)->setValue(on), lcTunnel(), QStringLiteral("[tunnel] TUN switch"));
}

void AppController::toggleAutostart()
{
    detachTask(m_container.notifier(autostartProvider)->toggle(), lcAutostart(), QStringLiteral("[autostart] toggle"));
}

QCoro::Task<void> AppController::quickConnect()
{
    QPointer<AppController> self(this);
    Container &c = m_container;
    // Read before the await, so a change of the last server while the list loads is not seen.
    const std::optional<qint64> lastId = c.read(lastServerIdProvider);

    QList<Server> servers;
    try {
        // If waiting for the list fails, whatever value the provider holds is used, or an empty
        // list.
        servers = co_await c.future(serversProvider);
    } catch (...) {
        // The controller can be deleted while suspended, so it is checked after each await.
        if (!self)
            co_return;
        servers = c.read(serversProvider).valueOr({});
    }
    if (!self)
        co_return;
    // With nothing to connect to, the window is shown instead.
    if (servers.isEmpty()) {
        showWindow();
        co_return;
    }

    std::optional<Server> target;
    // Example: lastId 7 with servers 3, 7 and 9 connects to 7; a lastId of 12, or no lastId at
    // all, auto-selects among all servers.
    if (lastId) {
        for (const Server &s : servers) {
            if (s.id == *lastId) {
                target = s;
                break;
            }
        }
    }
    // The rule-set paths as they are now; nothing is awaited for them here.
    const ConnectRequest request = readConnectRequest(c);
    const auto service = c.read(tunnelServiceProvider);
    if (target)
        co_await service->connect(*target, request);
    else
        co_await service->connectAutoSelect(servers, request);
}

QCoro::Task<void> AppController::quitApp()
{
    if (m_quitting)
        co_return;
    // Set before the first await, so a second request (tray, close button, session end) that
    // arrives during the teardown returns at once.
    m_quitting = true;
    QPointer<AppController> self(this);
    // The system proxy must be put back before the process ends: its
    // pending commands would die with the client (bounded, see the engine).
    const auto service = m_container.read(tunnelServiceProvider);
    try {
        co_await service->disconnectAndClear();
    } catch (...) {
        // Staying would leave the user no way out; the engine's own
        // teardown still stops the core when the process ends.
        qCDebug(lcTunnel).noquote() << QStringLiteral("[tunnel] disconnect before quitting failed: %1")
                                           .arg(exceptionText(std::current_exception()));
    }
    if (!self)
        co_return;
    // The tray is removed before the window, and the beforeWindowDestroyed hook runs between the
    // two.
    co_await m_tray.destroy();
    if (!self)
        co_return;
    if (beforeWindowDestroyed)
        beforeWindowDestroyed();
    if (m_window)
        m_window->destroy();
    // When exitProcess is empty, the process is not ended here.
    if (exitProcess)
        exitProcess(0);
}
