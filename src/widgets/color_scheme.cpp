/*
 * Derives a full set of colour roles from one seed colour. fromSeed turns the seed into hue and
 * chroma and builds tonal palettes, five from the seed's hue and one fixed for errors. It then
 * takes one tone of a palette for each role, with separate tone choices for light and dark.
 * light() and darkScheme() cache the result for the fixed seed.
 */
#include "widgets/color_scheme.h"

#include "widgets/tonal_palette.h"

#include <algorithm>

ColorScheme ColorScheme::fromSeed(const QColor &seed, bool dark)
{
    // The alpha byte is forced to full, so a translucent seed converts like its opaque colour.
    const Hct hct = Hct::fromArgb(seed.rgb() | 0xFF000000u);
    // Chroma is raised to at least 48, so a grey or washed-out seed still gives a coloured
    // primary.
    const TonalPalette p(hct.hue, std::max(48.0, hct.chroma));
    const TonalPalette s(hct.hue, 16.0);
    const TonalPalette t(hct.hue + 60.0, 24.0);
    const TonalPalette n(hct.hue, 4.0);
    const TonalPalette nv(hct.hue, 8.0);
    const TonalPalette e(25.0, 84.0);
    auto c = [](const TonalPalette &palette, double tone) { return QColor::fromRgb(palette.tone(tone)); };

    ColorScheme cs;
    cs.dark = dark;
    if (!dark) {
        // Light roles: main colours at tone 40, text on them at 100, containers at 90, and text on
        // containers at 10.
        cs.primary = c(p, 40);
        cs.onPrimary = c(p, 100);
        cs.primaryContainer = c(p, 90);
        cs.onPrimaryContainer = c(p, 10);
        cs.secondary = c(s, 40);
        cs.onSecondary = c(s, 100);
        cs.secondaryContainer = c(s, 90);
        cs.onSecondaryContainer = c(s, 10);
        cs.tertiary = c(t, 40);
        cs.onTertiary = c(t, 100);
        cs.tertiaryContainer = c(t, 90);
        cs.onTertiaryContainer = c(t, 10);
        cs.error = c(e, 40);
        cs.onError = c(e, 100);
        cs.errorContainer = c(e, 90);
        cs.onErrorContainer = c(e, 10);
        cs.background = c(n, 99);
        cs.onBackground = c(n, 10);
        cs.surface = c(n, 99);
        cs.onSurface = c(n, 10);
        cs.surfaceVariant = c(nv, 90);
        cs.onSurfaceVariant = c(nv, 30);
        cs.outline = c(nv, 50);
        cs.outlineVariant = c(nv, 80);
        cs.inverseSurface = c(n, 20);
        cs.onInverseSurface = c(n, 95);
        cs.inversePrimary = c(p, 80);
    } else {
        // Dark roles turn the tones round: main colours at 80, text on them at 20, and containers
        // at 30.
        cs.primary = c(p, 80);
        cs.onPrimary = c(p, 20);
        cs.primaryContainer = c(p, 30);
        cs.onPrimaryContainer = c(p, 90);
        cs.secondary = c(s, 80);
        cs.onSecondary = c(s, 20);
        cs.secondaryContainer = c(s, 30);
        cs.onSecondaryContainer = c(s, 90);
        cs.tertiary = c(t, 80);
        cs.onTertiary = c(t, 20);
        cs.tertiaryContainer = c(t, 30);
        cs.onTertiaryContainer = c(t, 90);
        cs.error = c(e, 80);
        cs.onError = c(e, 20);
        cs.errorContainer = c(e, 30);
        cs.onErrorContainer = c(e, 80);
        cs.background = c(n, 10);
        cs.onBackground = c(n, 90);
        cs.surface = c(n, 10);
        cs.onSurface = c(n, 90);
        cs.surfaceVariant = c(nv, 30);
        cs.onSurfaceVariant = c(nv, 80);
        cs.outline = c(nv, 60);
        cs.outlineVariant = c(nv, 30);
        cs.inverseSurface = c(n, 90);
        cs.onInverseSurface = c(n, 20);
        cs.inversePrimary = c(p, 40);
    }
    // Shadow and scrim are tone 0 of the neutral palette in both brightnesses.
    cs.shadow = c(n, 0);
    cs.scrim = c(n, 0);
    return cs;
}

const ColorScheme &ColorScheme::light()
{
    // A function-local static, so it is computed on the first call only, and C++ makes its
    // initialisation thread-safe.
    static const ColorScheme scheme = fromSeed(QColor(0x67, 0x50, 0xA4), false);
    return scheme;
}

const ColorScheme &ColorScheme::darkScheme()
{
    static const ColorScheme scheme = fromSeed(QColor(0x67, 0x50, 0xA4), true);
    return scheme;
}
