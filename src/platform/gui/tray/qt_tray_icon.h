#pragma once

#include "platform/tray/tray_icon.h"

#include <QPointer>

class QMenu;
class QSystemTrayIcon;

// The tray icon over QSystemTrayIcon. Qt reports whole clicks, not presses,
// so each click becomes a press followed by a release.
class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject *parent = nullptr);
    ~QtTrayIcon() override;

    void setIcon(const QString &assetPath) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const QList<TrayMenuItem> &items) override;
    void popUpContextMenu() override;
    void remove() override;

private:
    void fill(QMenu *menu, const QList<TrayMenuItem> &items);

    QSystemTrayIcon *m_tray;
    QPointer<QMenu> m_menu;
};
