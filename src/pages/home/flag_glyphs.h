#pragma once

#include <QPixmap>
#include <QString>

// Colour emoji flags drawn once per flag, size and pixel ratio and kept for
// the run: laying out a colour glyph costs far more than drawing a pixmap,
// and a list shows the same few flags on hundreds of rows.
class FlagGlyphs {
public:
    static QPixmap pixmap(const QString &flag, int pixelSize, qreal devicePixelRatio);
    // How many pixmaps have been drawn so far.
    static int drawnCount();
};
