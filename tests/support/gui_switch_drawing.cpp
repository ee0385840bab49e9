/*
 * Reads a toggle switch's state from its pixels by sampling the two thumb-centre positions and
 * matching them against the current theme's colours within a tolerance. The widget overload grabs
 * the switch and hands the image to the image overload.
 */
#include "support/gui_switch_drawing.h"

#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

namespace {

// Sum of the absolute RGB differences, alpha ignored; e.g. (100,100,100) against (120,110,100)
// gives 30, within the 48 allowed.
bool near(QColor a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= 48;
}

} // namespace

QString switchDrawing(const QImage &picture)
{
    if (picture.isNull())
        return QStringLiteral("unclear");
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    // The switch's own geometry: a track inset 2 px and 3 px, thumb centres
    // one track radius from either end.
    const QRectF area(0, 0, image.width() / dpr, image.height() / dpr);
    const QRectF track = area.adjusted(2, 3, -2, -3);
    const qreal radius = track.height() / 2;
    const QPointF left(track.left() + radius, track.center().y());
    const QPointF right(track.right() - radius, track.center().y());
    // Points are in logical pixels and are scaled by dpr to reach device pixels; at dpr 2 a point
    // at x 10 reads column 20.
    const auto at = [&](QPointF p) { return QColor(image.pixel(int(p.x() * dpr), int(p.y() * dpr))); };
    const ColorScheme &cs = Theme::scheme();
    // "on" needs the thumb colour at the right end and the filled track at the left; "off" needs
    // the mirror.
    if (near(at(right), cs.onPrimary) && near(at(left), cs.primary))
        return QStringLiteral("on");
    if (near(at(left), cs.outline) && near(at(right), cs.surfaceVariant))
        return QStringLiteral("off");
    return QStringLiteral("unclear");
}

QString switchDrawing(ToggleSwitch *toggle) { return switchDrawing(toggle->grab().toImage()); }
