/*
 * Adapts QSystemTrayIcon to the TrayIcon interface. Activations become a mouseDown and mouseUp
 * pair. Every setContextMenu builds a fresh QMenu from the TrayMenuItem list, and each action
 * reports its item id through menuItemClicked. The current menu is tracked by a QPointer, and
 * replaced or removed menus are released with deleteLater.
 */
#include "platform/gui/tray/qt_tray_icon.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

std::unique_ptr<TrayIcon> TrayIcon::createSystem() { return std::make_unique<QtTrayIcon>(); }

QtTrayIcon::QtTrayIcon(QObject *parent) : TrayIcon(parent), m_tray(new QSystemTrayIcon(this))
{
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        Button button;
        // Only a single click and the context request map to buttons; double and middle clicks are
        // dropped.
        if (reason == QSystemTrayIcon::Trigger)
            button = Button::left;
        else if (reason == QSystemTrayIcon::Context)
            button = Button::right;
        else
            return;
        Q_EMIT mouseDown(button);
        Q_EMIT mouseUp(button);
    });
}

// The menu has no parent, so it is deleted here; the QPointer is null when the menu is already
// gone, and the delete then does nothing.
QtTrayIcon::~QtTrayIcon() { delete m_menu; }

void QtTrayIcon::setIcon(const QString &assetPath)
{
    // Asset paths are relative to the Qt resource root.
    m_tray->setIcon(QIcon(QStringLiteral(":/") + assetPath));
    // The tray is shown at the first setIcon, so it appears only once it has an image.
    if (!m_tray->isVisible())
        m_tray->show();
}

void QtTrayIcon::setToolTip(const QString &text) { m_tray->setToolTip(text); }

void QtTrayIcon::setContextMenu(const QList<TrayMenuItem> &items)
{
    auto *menu = new QMenu;
    fill(menu, items);
    // The new menu is installed before the old one is released, so the tray never points at a
    // deleted menu.
    m_tray->setContextMenu(menu);
    // A click on the old menu may be what led to this rebuild: it goes once
    // its own signal has returned.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = menu;
}

void QtTrayIcon::fill(QMenu *menu, const QList<TrayMenuItem> &items)
{
    for (const TrayMenuItem &item : items) {
        switch (item.type) {
        case TrayMenuItem::Type::separator: menu->addSeparator(); break;
        case TrayMenuItem::Type::submenu: {
            // Submenus are owned by their menu and go with it; their items are filled recursively.
            QMenu *sub = menu->addMenu(item.label);
            sub->setEnabled(item.enabled);
            fill(sub, item.submenu);
            break;
        }
        case TrayMenuItem::Type::normal:
        case TrayMenuItem::Type::checkbox: {
            QAction *action = menu->addAction(item.label);
            action->setEnabled(item.enabled);
            const bool checkable = item.type == TrayMenuItem::Type::checkbox;
            action->setCheckable(checkable);
            action->setChecked(checkable && item.checked);
            // id and checked are copied into locals so the lambda does not refer to the item list
            // after fill returns.
            const int id = item.id;
            const bool checked = item.checked;
            connect(action, &QAction::triggered, this, [this, action, id, checked, checkable] {
                // The mark shows the program's state, not the click: it changes
                // only when the program rebuilds the menu.
                if (checkable)
                    action->setChecked(checked);
                Q_EMIT menuItemClicked(id);
            });
            break;
        }
        }
    }
}

void QtTrayIcon::popUpContextMenu()
{
    // Windows and most Linux trays open the menu themselves on a right click.
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

void QtTrayIcon::remove()
{
    m_tray->hide();
    // The tray drops its menu pointer before the menu is scheduled for deletion.
    m_tray->setContextMenu(nullptr);
    if (m_menu)
        m_menu->deleteLater();
    m_menu = nullptr;
}
