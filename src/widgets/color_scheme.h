#pragma once

#include <QColor>

// The Material 3 colour roles of one brightness, generated from a seed colour
// through tonal palettes: primary keeps the seed's hue with a chroma of at
// least 48, secondary the hue at chroma 16, tertiary the hue turned by 60
// degrees at chroma 24, the neutrals chroma 4 and 8, error hue 25 chroma 84.
// Each role is one tone of its palette (the classic Material 3 scheme).
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary;

    static ColorScheme fromSeed(const QColor &seed, bool dark);

    // The program's two schemes, from the brand seed #6750A4 (computed once).
    static const ColorScheme &light();
    static const ColorScheme &darkScheme();
    static const ColorScheme &forBrightness(bool dark) { return dark ? darkScheme() : light(); }
};
