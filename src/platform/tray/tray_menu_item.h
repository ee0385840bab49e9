#pragma once

#include <QList>
#include <QString>

// One entry of the tray's context menu. Every item gets a fresh id when a menu
// is built (nextId()); the key is what tells the program's items apart.
struct TrayMenuItem {
    enum class Type { normal, separator, submenu, checkbox };

    int id = 0;
    Type type = Type::normal;
    QString key;
    QString label;
    bool enabled = true;
    bool checked = false;
    QList<TrayMenuItem> submenu;

    static int nextId();
    static TrayMenuItem normal(const QString &key, const QString &label, bool enabled = true);
    static TrayMenuItem separator();
    static TrayMenuItem checkbox(const QString &key, const QString &label, bool checked);
    static TrayMenuItem menu(const QString &label, QList<TrayMenuItem> items);

    // Depth-first search through submenus; nullptr when no item has that id / key.
    static const TrayMenuItem *findById(const QList<TrayMenuItem> &items, int id);
    static const TrayMenuItem *findByKey(const QList<TrayMenuItem> &items, const QString &key);
};
