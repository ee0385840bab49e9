#pragma once

#include <QPixmap>
#include <QString>

// Node flags drawn once per flag, size, style and pixel ratio and kept for
// the run: laying out a colour glyph costs far more than drawing a pixmap,
// and a list shows the same few flags on hundreds of rows.
//
// A country flag is two regional-indicator letters, which the platform's
// emoji font draws as the flag, or not: Windows' emoji font has no country
// flags and shows the two letters. Where the platform has none, a country
// flag is a badge of our own (a small flag in a colour of its region code;
// the code itself is written beside it by the caller). Every other symbol
// (the globe) is the font's glyph. Whatever the font draws is cut to what
// it covers and scaled down into its box (at most `pixelSize` high and
// 4/3 of that wide), since colour bitmaps can come larger than the size
// asked for.
class FlagGlyphs {
public:
    enum class Style {
        glyph, // the emoji font draws country flags
        badge, // country flags are drawn as our own badge
    };
    // What this platform's fonts allow.
    static Style platformStyle();

    static QPixmap pixmap(const QString &flag, int pixelSize, qreal devicePixelRatio, Style style = platformStyle());
    // The two letters of a country flag ("🇯🇵" → "JP"); empty for anything else.
    static QString regionOf(const QString &flag);
    // How many pixmaps have been drawn so far.
    static int drawnCount();
};
