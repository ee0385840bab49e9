/*
 * Builds tray menu entries through factory functions that each stamp a fresh id from one
 * process-wide counter, and finds entries again in a nested menu by id or key. Checkbox and
 * submenu items are made through normal() and then retyped, so they also draw an id and start
 * enabled.
 */
#include "platform/tray/tray_menu_item.h"

int TrayMenuItem::nextId()
{
    // The first call returns 1, so 0 stays the id of an item no factory has built.
    static int counter = 0;
    return ++counter;
}

TrayMenuItem TrayMenuItem::normal(const QString &key, const QString &label, bool enabled)
{
    TrayMenuItem item;
    item.id = nextId();
    item.key = key;
    item.label = label;
    item.enabled = enabled;
    return item;
}

TrayMenuItem TrayMenuItem::separator()
{
    TrayMenuItem item;
    item.id = nextId();
    item.type = Type::separator;
    item.enabled = false;
    return item;
}

TrayMenuItem TrayMenuItem::checkbox(const QString &key, const QString &label, bool checked)
{
    TrayMenuItem item = normal(key, label, true);
    item.type = Type::checkbox;
    item.checked = checked;
    return item;
}

TrayMenuItem TrayMenuItem::menu(const QString &label, QList<TrayMenuItem> items)
{
    TrayMenuItem item = normal(QString(), label, true);
    item.type = Type::submenu;
    item.submenu = std::move(items);
    return item;
}

const TrayMenuItem *TrayMenuItem::findById(const QList<TrayMenuItem> &items, int id)
{
    for (const TrayMenuItem &item : items) {
        if (item.id == id)
            return &item;
        if (const TrayMenuItem *inner = findById(item.submenu, id))
            return inner;
    }
    return nullptr;
}

const TrayMenuItem *TrayMenuItem::findByKey(const QList<TrayMenuItem> &items, const QString &key)
{
    for (const TrayMenuItem &item : items) {
        // An empty key matches nothing, so separators and submenus, which are built without a key,
        // are never found by key.
        if (!key.isEmpty() && item.key == key)
            return &item;
        if (const TrayMenuItem *inner = findByKey(item.submenu, key))
            return inner;
    }
    return nullptr;
}
