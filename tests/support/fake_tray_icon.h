#pragma once

#include "platform/tray/tray_icon.h"

#include <QStringList>

// Records what the program sends to the tray and plays the user's clicks.
class FakeTrayIcon : public TrayIcon {
    Q_OBJECT
public:
    using TrayIcon::TrayIcon;

    void setIcon(const QString &assetPath) override
    {
        icon = assetPath;
        calls << QStringLiteral("icon");
    }
    void setToolTip(const QString &text) override
    {
        toolTip = text;
        calls << QStringLiteral("toolTip");
    }
    void setContextMenu(const QList<TrayMenuItem> &items) override
    {
        menu = items;
        calls << QStringLiteral("menu");
    }
    void popUpContextMenu() override
    {
        ++popUps;
        calls << QStringLiteral("popUp");
    }
    void remove() override
    {
        removed = true;
        calls << QStringLiteral("remove");
    }

    // Clicks the item with `key` in the menu last set; false when there is none.
    bool clickKey(const QString &key);
    void press(Button button)
    {
        Q_EMIT mouseDown(button);
        Q_EMIT mouseUp(button);
    }

    // The labels of the last menu from top to bottom ("-" for a separator),
    // submenu items indented by two spaces.
    QStringList labels() const;

    QString icon;
    QString toolTip;
    QList<TrayMenuItem> menu;
    int popUps = 0;
    bool removed = false;
    QStringList calls;
};
