#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class WindowManager;

// What the main shell needs from the application-level object that outlives
// it (the start-up's AppController implements it): the window, the tray set
// up again for each new shell, and the quit sequence. The screens see only
// this, so they never include the start-up code that creates them.
class ShellHost {
public:
    virtual ~ShellHost() = default;

    // The main window's manager; none in tests without a window.
    virtual WindowManager *window() const = 0;
    // Points the tray's routines at the application, shows the icon with the
    // current status, mode and switches.
    virtual void initTray() = 0;
    // Disconnects (awaiting the system proxy's clear), removes the tray icon,
    // closes the window and ends the process with code 0.
    virtual QCoro::Task<void> quitApp() = 0;

    // Runs before the window is destroyed during a quit (the shell stops
    // listening to window events here).
    std::function<void()> beforeWindowDestroyed;
};
