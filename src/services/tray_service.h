#pragma once

#include "platform/tray/tray_icon.h"
#include "platform/tray/tray_menu_item.h"
#include "services/proxy_mode.h"
#include "services/tunnel_status.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The values update() takes; every one is optional (named arguments):
//     tray.update({.status = TunnelStatus::connected, .serverName = name});
// Every member has its own initializer, so the compiler does not warn about
// the ones a designated initializer leaves out.
struct TrayUpdate {
    std::optional<TunnelStatus> status{};
    std::optional<ProxyMode> proxyMode{};
    std::optional<bool> tunMode{};
    std::optional<bool> autostart{};
    std::optional<QString> serverName{};
    bool clearServerName = false;
};

// The notification-area icon: its picture, tooltip and menu show the tunnel
// status, the connected server, the proxy mode, TUN and start at log-on. It
// keeps its own copy of those values, changed only through update(), and
// touches the tray only when a value really changed (while connected the
// tunnel notifies at every change of its traffic figures and for new core
// lines). Clicks go to the routines the application registers; the service
// itself performs no action.
class TrayService : public QObject {
    Q_OBJECT
public:
    using IconFactory = std::function<std::unique_ptr<TrayIcon>()>;

    // Tests pass a factory of a fake icon. The icon is made at the first init().
    explicit TrayService(IconFactory iconFactory, QObject *parent = nullptr);
    ~TrayService() override;

    std::function<void()> showRoutine;
    std::function<void()> connectRoutine;
    std::function<void()> disconnectRoutine;
    std::function<void(ProxyMode)> proxyModeRoutine;
    std::function<void(bool)> tunRoutine;
    std::function<void()> autostartRoutine;
    std::function<void()> quitRoutine;

    // Listens to the icon (once), then sets the icon, the tooltip and the menu
    // from the values held now.
    QCoro::Task<void> init();
    QCoro::Task<void> update(TrayUpdate values);
    // Stops listening and removes the icon.
    QCoro::Task<void> destroy();
    void onTrayMenuItemClick(const TrayMenuItem &item);

    TunnelStatus status() const { return m_status; }
    std::optional<QString> serverName() const { return m_serverName; }
    ProxyMode proxyMode() const { return m_proxyMode; }
    bool tunMode() const { return m_tunMode; }
    bool autostart() const { return m_autostart; }
    TrayIcon *icon() const { return m_icon.get(); }
    // The menu last set on the icon.
    const QList<TrayMenuItem> &menu() const { return m_menu; }

    // The tray model, a pure function of the values.
    static QString iconPath(TunnelStatus status); // "assets/icons/<name>.ico"
    static QString toolTip(TunnelStatus status, const std::optional<QString> &serverName);
    static QString statusLine(TunnelStatus status, const std::optional<QString> &serverName);
    static QList<TrayMenuItem> buildMenu(TunnelStatus status, const std::optional<QString> &serverName,
                                         ProxyMode proxyMode, bool tunMode, bool autostart);

private:
    void ensureIcon();
    void listen();
    void redraw();
    void onMouseDown(TrayIcon::Button button);
    void onMenuItemClicked(int id);

    IconFactory m_iconFactory;
    std::unique_ptr<TrayIcon> m_icon;
    bool m_listening = false;
    QList<QMetaObject::Connection> m_connections;
    QList<TrayMenuItem> m_menu;

    TunnelStatus m_status = TunnelStatus::disconnected;
    std::optional<QString> m_serverName;
    ProxyMode m_proxyMode = ProxyMode::rules;
    bool m_tunMode = false;
    bool m_autostart = false;
};
