#pragma once

#include <QString>

#include <memory>

// Start at log-on for the current user. The answer of isEnabled() always comes
// from the operating system (a registry value, an autostart entry on disk), so
// it stays right when the user changes it outside the program. Failures are
// logged with "[autostart] " and reported as false; nothing here throws.
class Autostart {
public:
    virtual ~Autostart() = default;

    // Names the entry and the program it starts; nothing is registered yet.
    virtual void setup(const QString &appName, const QString &exePath) = 0;
    virtual bool enable() = 0;  // true when the entry is in place afterwards
    virtual bool disable() = 0; // true when no entry is left afterwards
    virtual bool isEnabled() const = 0;

    // The operating system's facility (Run key on Windows, XDG autostart
    // entry elsewhere).
    static std::unique_ptr<Autostart> createSystem();
};
