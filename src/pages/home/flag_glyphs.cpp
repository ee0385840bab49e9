/*
 * Draws a flag string onto a transparent pixmap with the application font and keeps it in a
 * static, function-local map keyed by flag, pixel size and pixel ratio. Later calls with the same
 * three values return the stored pixmap. drawnCount counts the cache misses, each of which draws
 * once; nothing is ever evicted.
 */
#include "pages/home/flag_glyphs.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <cmath>

namespace {

struct Cache {
    QHash<QString, QPixmap> pixmaps;
    int drawn = 0;
};

Cache &cache()
{
    static Cache c;
    return c;
}

} // namespace

QPixmap FlagGlyphs::pixmap(const QString &flag, int pixelSize, qreal dpr)
{
    // Size and ratio are part of the key, so one flag at 16 px with ratios 1 and 2 makes two
    // separate entries.
    const QString key = QStringLiteral("%1|%2|%3").arg(flag).arg(pixelSize).arg(dpr);
    Cache &c = cache();
    if (const auto it = c.pixmaps.constFind(key); it != c.pixmaps.constEnd())
        return *it;
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    const QFontMetricsF metrics(font);
    // The logical size is rounded up to whole pixels from the text's advance and line height.
    const QSizeF size(std::ceil(metrics.horizontalAdvance(flag)), std::ceil(metrics.height()));
    // The buffer has size × dpr physical pixels and is tagged with dpr, so it paints at the
    // logical size while staying sharp.
    QPixmap pm((size * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setFont(font);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, flag);
    }
    // Counted only here, after a miss; a cache hit returned above.
    ++c.drawn;
    c.pixmaps.insert(key, pm);
    return pm;
}

int FlagGlyphs::drawnCount() { return cache().drawn; }
