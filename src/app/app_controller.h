#pragma once

#include "pages/shell_host.h"
#include "platform/gui/window/window_manager.h"
#include "services/proxy_mode.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class Container;
class TrayService;

// The application-level actions: what the tray's items do, the quick
// connect, and the quit sequence. They live as long as the program, so the
// tray keeps working between signing out and signing in again (no screen
// owns them). It also makes sure that signing out stops the tunnel.
class AppController : public QObject, public ShellHost {
    Q_OBJECT
public:
    AppController(Container &container, WindowManager *window, TrayService &tray, QObject *parent = nullptr);

    // Ends the process; QCoreApplication::exit by default. Tests record it.
    std::function<void(int)> exitProcess;

    // Points the tray's seven routines at this object (each new main shell
    // does this again when it is created).
    void registerTrayRoutines();
    // The routines, then the icon shown with the values of the moment.
    void initTray() override;

    void showWindow();
    QCoro::Task<void> quickConnect();
    void disconnect();
    void setProxyMode(ProxyMode mode);
    void setTunMode(bool on);
    void toggleAutostart();
    // Disconnects and waits for the system proxy to be put back (at most
    // the engine's clear limit), removes the tray icon, closes the window
    // and ends the process with code 0. A failing disconnect is logged and
    // the quit goes on, so the user can always leave.
    QCoro::Task<void> quitApp() override;
    bool quitting() const { return m_quitting; }

    Container &container() const { return m_container; }
    WindowManager *window() const override { return m_window; }
    TrayService &tray() const { return m_tray; }

private:
    QCoro::Task<void> stopTunnelAfterSignOut();
    // Keeps the tray's status, server, mode and switches current.
    void followWithTray();

    Container &m_container;
    QPointer<WindowManager> m_window;
    TrayService &m_tray;
    bool m_quitting = false;
};
