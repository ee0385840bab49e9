#include "platform/gui/theme/system_theme.h"

#include <QtGlobal>

bool SystemTheme::prefersDark(const QPalette &initial)
{
    // GTK desktops name a dark variant in GTK_THEME ("Adwaita:dark"); other
    // platform themes show it only through their palette.
    if (qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark")))
        return true;
    return initial.color(QPalette::Active, QPalette::Window).lightness() < 128;
}
