/*
 * Holds the tray's values and turns them into the icon picture, tooltip and menu through static,
 * pure functions; redraw applies all three together. init makes the icon from the factory,
 * connects its signals once and draws. update merges the given values and redraws only on a real
 * change. Clicks come back as mouse-down and menu-id signals, and are dispatched by item key to
 * the registered routines.
 */
#include "services/tray_service.h"
#include "platform/format/display_name.h"

namespace {
const QString kAppName = QStringLiteral("Velmora");
} // namespace

TrayService::TrayService(IconFactory iconFactory, QObject *parent)
    : QObject(parent), m_iconFactory(std::move(iconFactory))
{
}

TrayService::~TrayService() = default;

// Disconnecting shares the connecting picture and switching shares the disconnected one, so
// connected gives "assets/icons/tray_connected.ico".
QString TrayService::iconPath(TunnelStatus status)
{
    QString name;
    switch (status) {
    case TunnelStatus::connected: name = QStringLiteral("tray_connected"); break;
    case TunnelStatus::connecting:
    case TunnelStatus::disconnecting: name = QStringLiteral("tray_connecting"); break;
    case TunnelStatus::error: name = QStringLiteral("tray_error"); break;
    case TunnelStatus::disconnected:
    case TunnelStatus::switching: name = QStringLiteral("tray_disconnected"); break;
    }
    return QStringLiteral("assets/icons/") + name + QStringLiteral(".ico");
}

// The server name appears only when connected, passed through DisplayName::clean; switching falls
// through to the not-connected text.
QString TrayService::toolTip(TunnelStatus status, const std::optional<QString> &serverName)
{
    switch (status) {
    case TunnelStatus::connected: {
        QString text = kAppName + QStringLiteral(" · 已连接");
        if (serverName)
            text += QStringLiteral(" — ") + DisplayName::clean(*serverName);
        return text;
    }
    case TunnelStatus::connecting: return kAppName + QStringLiteral(" · 连接中…");
    case TunnelStatus::disconnecting: return kAppName + QStringLiteral(" · 断开中…");
    case TunnelStatus::error: return kAppName + QStringLiteral(" · 错误");
    case TunnelStatus::disconnected:
    case TunnelStatus::switching: break;
    }
    return kAppName + QStringLiteral(" · 未连接");
}

QString TrayService::statusLine(TunnelStatus status, const std::optional<QString> &serverName)
{
    switch (status) {
    case TunnelStatus::connected: {
        QString text = QStringLiteral("● 已连接");
        if (serverName)
            text += QStringLiteral("  —  ") + DisplayName::clean(*serverName);
        return text;
    }
    case TunnelStatus::connecting: return QStringLiteral("◌ 连接中…");
    case TunnelStatus::disconnecting: return QStringLiteral("◌ 断开中…");
    case TunnelStatus::error: return QStringLiteral("✕ 连接错误");
    case TunnelStatus::disconnected:
    case TunnelStatus::switching: break;
    }
    return QStringLiteral("○ 未连接");
}

QList<TrayMenuItem> TrayService::buildMenu(TunnelStatus status, const std::optional<QString> &serverName,
                                           ProxyMode proxyMode, bool tunMode, bool autostart)
{
    QList<TrayMenuItem> items;
    // The title and status rows have an empty key, which matches no branch in onTrayMenuItemClick,
    // so clicking them does nothing.
    items << TrayMenuItem::normal({}, kAppName, false) << TrayMenuItem::separator()
          << TrayMenuItem::normal(QStringLiteral("show"), QStringLiteral("显示主界面")) << TrayMenuItem::separator()
          << TrayMenuItem::normal({}, statusLine(status, serverName), false);
    // Error, disconnected and switching offer quick connect. Connecting and disconnecting offer
    // neither item, so no further request can start from the tray mid-transition.
    if (status == TunnelStatus::connected)
        items << TrayMenuItem::normal(QStringLiteral("disconnect"), QStringLiteral("断开连接"));
    else if (status != TunnelStatus::connecting && status != TunnelStatus::disconnecting)
        items << TrayMenuItem::normal(QStringLiteral("connect"), QStringLiteral("快速连接"));
    // At most one mode entry is checked: the one equal to proxyMode.
    items << TrayMenuItem::separator()
          << TrayMenuItem::menu(QStringLiteral("代理模式"),
                                {TrayMenuItem::checkbox(QStringLiteral("mode_rules"), QStringLiteral("智能分流"),
                                                        proxyMode == ProxyMode::rules),
                                 TrayMenuItem::checkbox(QStringLiteral("mode_global"), QStringLiteral("全局代理"),
                                                        proxyMode == ProxyMode::global),
                                 TrayMenuItem::checkbox(QStringLiteral("mode_direct"), QStringLiteral("直连模式"),
                                                        proxyMode == ProxyMode::direct)})
          << TrayMenuItem::checkbox(QStringLiteral("tun"), QStringLiteral("TUN 透明代理"), tunMode)
          << TrayMenuItem::separator()
          << TrayMenuItem::checkbox(QStringLiteral("autostart"), QStringLiteral("开机自启动"), autostart)
          << TrayMenuItem::separator() << TrayMenuItem::normal(QStringLiteral("quit"), QStringLiteral("退出 Velmora"));
    return items;
}

void TrayService::ensureIcon()
{
    // With an icon already made, or with no factory, nothing happens; without an icon, listen and
    // redraw do nothing.
    if (!m_icon && m_iconFactory)
        m_icon = m_iconFactory();
}

void TrayService::listen()
{
    // Guards against connecting the signals twice, which would deliver each click twice; destroy
    // resets the flag.
    if (m_listening || !m_icon)
        return;
    m_listening = true;
    m_connections << connect(m_icon.get(), &TrayIcon::mouseDown, this, &TrayService::onMouseDown)
                  << connect(m_icon.get(), &TrayIcon::menuItemClicked, this, &TrayService::onMenuItemClicked);
}

QCoro::Task<void> TrayService::init()
{
    ensureIcon();
    listen();
    // Drawn from the values held now rather than from "disconnected": a new
    // main shell after signing in again while connected would otherwise show
    // the disconnected picture, and its first update (same values) would not
    // correct it.
    redraw();
    co_return;
}

QCoro::Task<void> TrayService::update(TrayUpdate values)
{
    bool changed = false;
    // Assigns a value only when it is present and differs from the held one. For example, status
    // connected given while already connected leaves changed false.
    auto take = [&changed](auto &field, const auto &given) {
        if (given && *given != field) {
            field = *given;
            changed = true;
        }
    };
    take(m_status, values.status);
    take(m_proxyMode, values.proxyMode);
    take(m_tunMode, values.tunMode);
    take(m_autostart, values.autostart);
    // clearServerName wins over serverName: given both, the name is reset; given neither, it stays
    // as held.
    std::optional<QString> name = m_serverName;
    if (values.clearServerName)
        name.reset();
    else if (values.serverName)
        name = values.serverName;
    if (name != m_serverName) {
        m_serverName = name;
        changed = true;
    }
    if (changed)
        redraw();
    co_return;
}

void TrayService::redraw()
{
    if (!m_icon)
        return;
    m_icon->setIcon(iconPath(m_status));
    m_icon->setToolTip(toolTip(m_status, m_serverName));
    // Kept because a click arrives only as an id, which onMenuItemClicked looks up in this list.
    m_menu = buildMenu(m_status, m_serverName, m_proxyMode, m_tunMode, m_autostart);
    m_icon->setContextMenu(m_menu);
}

QCoro::Task<void> TrayService::destroy()
{
    // Only the connections made by listen are dropped; the icon object stays in m_icon after
    // remove().
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_listening = false;
    if (m_icon)
        m_icon->remove();
    co_return;
}

void TrayService::onMouseDown(TrayIcon::Button button)
{
    // Any button other than left opens the context menu, and only when an icon exists.
    if (button == TrayIcon::Button::left) {
        if (showRoutine)
            showRoutine();
    } else if (m_icon) {
        m_icon->popUpContextMenu();
    }
}

void TrayService::onMenuItemClicked(int id)
{
    const TrayMenuItem *item = TrayMenuItem::findById(m_menu, id);
    if (item) {
        const TrayMenuItem copy = *item; // the routine may rebuild the menu
        onTrayMenuItemClick(copy);
    }
}

void TrayService::onTrayMenuItemClick(const TrayMenuItem &item)
{
    const QString &key = item.key;
    auto call = [](const std::function<void()> &fn) {
        if (fn)
            fn();
    };
    // Keys are the ones buildMenu assigns, and an unset routine makes its click do nothing. The
    // TUN item asks for the opposite of the held m_tunMode (false gives tunRoutine(true)); the
    // held value changes only through a later update.
    if (key == QLatin1String("show"))
        call(showRoutine);
    else if (key == QLatin1String("connect"))
        call(connectRoutine);
    else if (key == QLatin1String("disconnect"))
        call(disconnectRoutine);
    else if (key == QLatin1String("mode_rules") && proxyModeRoutine)
        proxyModeRoutine(ProxyMode::rules);
    else if (key == QLatin1String("mode_global") && proxyModeRoutine)
        proxyModeRoutine(ProxyMode::global);
    else if (key == QLatin1String("mode_direct") && proxyModeRoutine)
        proxyModeRoutine(ProxyMode::direct);
    else if (key == QLatin1String("tun") && tunRoutine)
        tunRoutine(!m_tunMode);
    else if (key == QLatin1String("autostart"))
        call(autostartRoutine);
    else if (key == QLatin1String("quit"))
        call(quitRoutine);
}
