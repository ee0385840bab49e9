#pragma once

#include "models/theme_mode.h"
#include "widgets/color_scheme.h"

#include <QPalette>
#include <QString>

// Applies one of the two colour schemes, the UI font and the program-wide
// style rules to the application. Widgets that paint themselves read the
// current scheme from here (Theme::scheme()) and repaint on the
// ApplicationPaletteChange event that apply() causes.
class Theme {
public:
    static constexpr int kChangeMs = 200;

    // With `animate`, every shown window cross-fades from its old look to the
    // new one over kChangeMs (used when the user changes the setting).
    static void apply(ThemeMode mode, bool animate = false);
    static ThemeMode mode();
    static bool isDark();
    static const ColorScheme &scheme();

    // Dark for dark, light for light, the desktop's choice for system.
    static bool resolvesToDark(ThemeMode mode);

    static QPalette paletteFor(const ColorScheme &scheme);
    static QString styleSheetFor(const ColorScheme &scheme);
};
