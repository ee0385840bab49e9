#pragma once

#include "platform/tray/tray_menu_item.h"

#include <QObject>

#include <memory>

// The notification-area icon as the program uses it, without any GUI type:
// the tray service drives it from the core library. The real one
// (QtTrayIcon, platform/gui/tray) lives in the GUI library; tests put a
// recording fake in its place.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Button { left, right };
    Q_ENUM(Button)

    using QObject::QObject;

    // An application asset path such as "assets/icons/tray_connected.ico".
    virtual void setIcon(const QString &assetPath) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // Replaces the whole menu; item ids stay valid until the next call.
    virtual void setContextMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void popUpContextMenu() = 0;
    virtual void remove() = 0;

    // The system's tray icon; defined by the GUI library.
    static std::unique_ptr<TrayIcon> createSystem();

Q_SIGNALS:
    void mouseDown(TrayIcon::Button button);
    void mouseUp(TrayIcon::Button button);
    void menuItemClicked(int id);
};
