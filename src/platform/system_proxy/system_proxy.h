#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

class CommandRunner;

// A command of the proxy settings could not be run at all (missing program,
// failed start, time-out). A command that ran and failed is not an error.
class SystemProxyError : public std::runtime_error {
public:
    explicit SystemProxyError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// What the operating system's proxy settings say now, read back from them.
struct SystemProxyState {
    bool readable = false;     // the settings could be read at all
    bool proxyEnabled = false; // a manual proxy is switched on
    QString proxyServer;       // "host:port" of that proxy (may be set while off)
    QString autoConfigUrl;     // the PAC URL in effect, empty when none
};

// The current user's proxy settings behind one interface. Every change goes
// through a CommandRunner (no shell, argument lists), so tests can record the
// exact commands. Operations run their commands in order, each awaited.
class SystemProxy {
public:
    virtual ~SystemProxy() = default;

    // The implementation for the platform this client runs on: the Windows
    // Internet settings through reg.exe, or GNOME's settings through gsettings
    // on Linux (a debug line and nothing else where the desktop has none).
    static std::unique_ptr<SystemProxy> createDefault(std::shared_ptr<CommandRunner> runner);

    // Manual proxy at `server` ("127.0.0.1:10808") with the bypass list given
    // in the Windows form ("127.*;10.*;...;<local>"); any PAC URL is removed
    // first. Throws SystemProxyError when one of the commands cannot be run
    // (the rest are then skipped).
    virtual QCoro::Task<void> setHttpProxy(QString server, QString bypass) = 0;
    // Manual proxy off, then the PAC URL set. Throws like setHttpProxy.
    virtual QCoro::Task<void> setPac(QString url) = 0;
    // Manual proxy off. Throws like setHttpProxy.
    virtual QCoro::Task<void> disableProxy() = 0;
    // The PAC URL removed; failures are ignored. Where the desktop has a
    // switch of its own that puts the PAC URL in effect (GNOME's mode
    // "auto"), that switch goes back to off as well: left on without a URL
    // it would turn on proxy auto-discovery.
    virtual QCoro::Task<void> removePac() = 0;
    // Reads the settings back; never throws (readable false when it cannot).
    virtual QCoro::Task<SystemProxyState> readCurrent() = 0;
};
