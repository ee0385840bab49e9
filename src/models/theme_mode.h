#pragma once

#include <QString>

// The user's theme choice as stored under "orvex_theme_mode".
enum class ThemeMode { system, light, dark };

// "light" and "dark" exactly; anything else (also a missing value) is system.
inline ThemeMode themeModeFromKey(const QString &key)
{
    if (key == QLatin1String("light"))
        return ThemeMode::light;
    if (key == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

inline QString themeModeKey(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}
