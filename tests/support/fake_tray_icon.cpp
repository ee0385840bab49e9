/*
 * Drives and reads the fake tray's menu. Clicking by key emits the matching item's id, and
 * labels() flattens the menu tree into indented text.
 */
#include "fake_tray_icon.h"

bool FakeTrayIcon::clickKey(const QString &key)
{
    const TrayMenuItem *item = TrayMenuItem::findByKey(menu, key);
    // For an unknown key nothing is emitted and the call returns false.
    if (!item)
        return false;
    Q_EMIT menuItemClicked(item->id);
    return true;
}

namespace {
void collect(const QList<TrayMenuItem> &items, const QString &indent, QStringList &out)
{
    for (const TrayMenuItem &item : items) {
        // Separators appear as "-". Each submenu level adds two spaces, e.g. "  Quit" under its
        // parent.
        out << indent + (item.type == TrayMenuItem::Type::separator ? QStringLiteral("-") : item.label);
        collect(item.submenu, indent + QStringLiteral("  "), out);
    }
}
} // namespace

QStringList FakeTrayIcon::labels() const
{
    QStringList out;
    collect(menu, QString(), out);
    return out;
}
