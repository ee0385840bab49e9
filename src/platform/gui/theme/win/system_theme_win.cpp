/*
 * Reads the per-user light/dark setting for apps from the registry, and falls back to the
 * palette's window lightness when the value is absent.
 */
#include "platform/gui/theme/system_theme.h"

#include <QSettings>

bool SystemTheme::prefersDark(const QPalette &initial)
{
    // Windows 10 and later keep the apps' light/dark choice here.
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // AppsUseLightTheme 0 means dark; in the fallback, a lightness below 128 marks a dark palette.
    if (light.isValid())
        return light.toInt() == 0;
    return initial.color(QPalette::Active, QPalette::Window).lightness() < 128;
}
