#include "pages/home/flag_glyphs.h"

#include "platform/gui/theme/platform_fonts.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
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

constexpr char32_t kIndicatorA = 0x1F1E6;
constexpr char32_t kIndicatorZ = 0x1F1FF;

// The box every flag fits in, in device-independent pixels.
QSizeF boxFor(int pixelSize) { return QSizeF(std::round(pixelSize * 4.0 / 3.0), pixelSize); }

// The rectangle of `image` that holds anything visible.
QRect visibleRect(const QImage &image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The font's glyph, cut to what it covers and scaled into the box.
QPixmap drawGlyph(const QString &flag, int pixelSize, qreal dpr)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    const QFontMetricsF metrics(font);
    // Room on every side for a glyph drawn larger than its metrics say.
    const QSizeF room(std::ceil(metrics.horizontalAdvance(flag) + 2.0 * pixelSize),
                      std::ceil(metrics.height() + 2.0 * pixelSize));
    QImage canvas((room * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.scale(dpr, dpr);
        p.setFont(font);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.drawText(QRectF(QPointF(0, 0), room), Qt::AlignCenter, flag);
    }
    const QRect used = visibleRect(canvas);
    const QSizeF box = boxFor(pixelSize) * dpr;
    if (used.isEmpty()) {
        QPixmap empty((box).toSize());
        empty.setDevicePixelRatio(dpr);
        empty.fill(Qt::transparent);
        return empty;
    }
    QImage glyph = canvas.copy(used);
    if (glyph.width() > box.width() || glyph.height() > box.height())
        glyph = glyph.scaled(box.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pm = QPixmap::fromImage(glyph);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

// Our own badge for a country: a small waving flag on a pole, its cloth in
// a colour of the region code (the same code, the same colour), with a
// lighter band.
QPixmap drawBadge(const QString &region, int pixelSize, qreal dpr)
{
    const QSizeF box = boxFor(pixelSize);
    QPixmap pm((box * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    int code = 0;
    for (const QChar letter : region)
        code = code * 26 + (letter.unicode() - u'A');
    const int hue = (code * 137) % 360;
    const QColor cloth = QColor::fromHsv(hue, 150, 200);
    const QColor band = QColor::fromHsv(hue, 60, 245);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal pole = std::max(1.5, h / 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 110));
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.04, pole, h * 0.92), pole / 2, pole / 2);
    // The cloth: a rectangle whose top and bottom edges wave once.
    const qreal left = w * 0.08 + pole;
    const qreal right = w * 0.94;
    const qreal top = h * 0.08;
    const qreal bottom = h * 0.68;
    const qreal wave = h * 0.06;
    QPainterPath path;
    path.moveTo(left, top);
    path.cubicTo(left + (right - left) / 3, top - wave, left + 2 * (right - left) / 3, top + wave, right, top);
    path.lineTo(right, bottom);
    path.cubicTo(left + 2 * (right - left) / 3, bottom + wave, left + (right - left) / 3, bottom - wave, left, bottom);
    path.closeSubpath();
    p.setBrush(cloth);
    p.drawPath(path);
    p.setClipPath(path);
    p.setBrush(band);
    p.drawRect(QRectF(left, top + (bottom - top) / 3, right - left, (bottom - top) / 3));
    return pm;
}

} // namespace

FlagGlyphs::Style FlagGlyphs::platformStyle() { return PlatformFonts::hasCountryFlags() ? Style::glyph : Style::badge; }

QString FlagGlyphs::regionOf(const QString &flag)
{
    const QList<uint> points = flag.toUcs4();
    if (points.size() != 2)
        return {};
    QString region;
    for (const uint point : points) {
        if (point < kIndicatorA || point > kIndicatorZ)
            return {};
        region += QChar(char16_t(u'A' + (point - kIndicatorA)));
    }
    return region;
}

QPixmap FlagGlyphs::pixmap(const QString &flag, int pixelSize, qreal dpr, Style style)
{
    const QString region = style == Style::badge ? regionOf(flag) : QString();
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(flag).arg(pixelSize).arg(dpr).arg(region.isEmpty() ? 0 : 1);
    Cache &c = cache();
    if (const auto it = c.pixmaps.constFind(key); it != c.pixmaps.constEnd())
        return *it;
    const QPixmap pm = region.isEmpty() ? drawGlyph(flag, pixelSize, dpr) : drawBadge(region, pixelSize, dpr);
    ++c.drawn;
    c.pixmaps.insert(key, pm);
    return pm;
}

int FlagGlyphs::drawnCount() { return cache().drawn; }
