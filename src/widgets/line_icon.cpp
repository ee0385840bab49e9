/*
 * Draws a family of outlined icons with QPainter on a 24-unit grid. LineIcon::pixmap creates a
 * transparent pixmap at the requested logical size and device pixel ratio. It scales the painter
 * so 24 units fill the pixmap, sets a round-capped 1.9-unit pen with no brush, and calls draw,
 * which switches on the kind and sends any kind it does not list to drawSupportIcon. Helpers cover
 * the shapes several kinds share: the padlock, the filled dot, the eye and the star outline.
 * Filled parts set a brush inside save/restore, so the strokes that follow stay hollow.
 * LineIcon::icon packs a 1x and a 2x pixmap into one QIcon.
 */
#include "widgets/line_icon.h"

#include "widgets/line_icon_support.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A padlock body with its shackle, inside the rectangle x, y, w, h.
void drawLock(QPainter &p, double x, double y, double w, double h, const QColor &color)
{
    // The body fills the lower 55% of the box. The shackle is a half circle of radius r whose top
    // touches y. For lock's box (5, 2.5, 14, 19), bodyTop is 11.05, inset is 2.8 and r is 4.2, so
    // the legs rise to 6.7 and the arc spans 7.8 to 16.2.
    const double bodyTop = y + h * 0.45;
    p.drawRoundedRect(QRectF(x, bodyTop, w, y + h - bodyTop), 1.8, 1.8);
    const double inset = w * 0.2;
    const double r = (w - 2 * inset) / 2;
    QPainterPath shackle;
    shackle.moveTo(x + inset, bodyTop);
    shackle.lineTo(x + inset, y + r);
    // The arc starts at 180 degrees (the left side) and sweeps -180, passing over the top to the
    // right side.
    shackle.arcTo(QRectF(x + inset, y, 2 * r, 2 * r), 180, -180);
    shackle.lineTo(x + w - inset, bodyTop);
    p.drawPath(shackle);
    // color is used only for this keyhole fill, and the brush is restored afterwards so the
    // caller's painter stays hollow.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(x + w / 2, bodyTop + (y + h - bodyTop) / 2), 1.3, 1.3);
    p.restore();
}

// A filled dot (the point of "i", "?" and "!").
void dot(QPainter &p, QPointF at, const QColor &color, double radius = 1.2)
{
    p.save();
    // The pen is off, so the dot is exactly radius in size, with no stroke width added.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at, radius, radius);
    p.restore();
}

void drawEye(QPainter &p)
{
    // Unlike drawLock, the eye uses fixed grid coordinates. Four cubics run from (2, 12) over the
    // top to (22, 12) and back underneath, and the hollow pupil has radius 3.2.
    QPainterPath almond;
    almond.moveTo(2, 12);
    almond.cubicTo(5, 6, 9, 5, 12, 5);
    almond.cubicTo(15, 5, 19, 6, 22, 12);
    almond.cubicTo(19, 18, 15, 19, 12, 19);
    almond.cubicTo(9, 19, 5, 18, 2, 12);
    p.drawPath(almond);
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

QPolygonF starPolygon(QPointF centre, double outer, double inner, int points)
{
    QPolygonF polygon;
    // The outline has 2 * points vertices that alternate between the outer and inner radius. It
    // starts straight up at -pi/2 and steps pi/points each time; for verified, 8 points give 16
    // vertices 22.5 degrees apart.
    for (int i = 0; i < points * 2; ++i) {
        const double angle = -kPi / 2 + i * kPi / points;
        const double r = i % 2 == 0 ? outer : inner;
        polygon << QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
    }
    return polygon;
}

void draw(QPainter &p, LineIconKind kind, const QColor &color)
{
    // Every case works in 24-unit coordinates, with the pen already set by pixmap and the brush
    // off.
    switch (kind) {
    case LineIconKind::mail:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(3.8, 6.5), QPointF(12, 12.8), QPointF(20.2, 6.5)});
        break;
    case LineIconKind::lock: drawLock(p, 5, 2.5, 14, 19, color); break;
    case LineIconKind::eye: drawEye(p); break;
    case LineIconKind::eyeOff:
        drawEye(p);
        // eyeOff is the same eye with a diagonal slash across it.
        p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
    case LineIconKind::verified: {
        p.drawPolygon(starPolygon(QPointF(12, 12), 10, 8, 8));
        p.drawPolyline(QPolygonF{QPointF(8.3, 12.2), QPointF(10.8, 14.7), QPointF(15.8, 9.5)});
        break;
    }
    case LineIconKind::gift: {
        p.drawRoundedRect(QRectF(3, 8, 18, 12.5), 1.5, 1.5);
        p.drawLine(QPointF(3, 13), QPointF(21, 13));
        p.drawLine(QPointF(12, 8), QPointF(12, 20.5));
        QPainterPath bow;
        bow.moveTo(12, 8);
        // The second moveTo starts the right loop back at the knot, so the two bow loops are not
        // joined.
        bow.cubicTo(10, 3.5, 6, 4, 7.5, 8);
        bow.moveTo(12, 8);
        bow.cubicTo(14, 3.5, 18, 4, 16.5, 8);
        p.drawPath(bow);
        break;
    }
    case LineIconKind::lockReset: {
        // A circular arrow around a small padlock.
        QPainterPath arc;
        // arcMoveTo places the start at 150 degrees without drawing. The 300 degree sweep then
        // leaves a 60 degree gap, and pointAtPercent(0) is that start point, where the arrowhead
        // is drawn.
        arc.arcMoveTo(QRectF(2.5, 2.5, 19, 19), 150);
        arc.arcTo(QRectF(2.5, 2.5, 19, 19), 150, 300);
        p.drawPath(arc);
        const QPointF tip = arc.pointAtPercent(0);
        p.drawPolyline(QPolygonF{tip + QPointF(-3.2, -0.6), tip, tip + QPointF(0.4, -3.2)});
        // The padlock's 6x8 box spans 9 to 15 across and 8 to 16 down, centred on (12, 12) inside
        // the arrow.
        drawLock(p, 9, 8, 6, 8, color);
        break;
    }
    case LineIconKind::headset: {
        QPainterPath band;
        // The band is a half circle of radius 8 over the top, with short legs down to the 4x6 ear
        // cups. The mic curve then leaves the bottom of the right cup.
        band.moveTo(4, 14);
        band.lineTo(4, 12);
        band.arcTo(QRectF(4, 4, 16, 16), 180, -180);
        band.lineTo(20, 14);
        p.drawPath(band);
        p.drawRoundedRect(QRectF(3, 13, 4, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(17, 13, 4, 6), 1.5, 1.5);
        QPainterPath mic;
        mic.moveTo(19, 19);
        mic.quadTo(19, 21.5, 15, 21.5);
        mic.lineTo(13, 21.5);
        p.drawPath(mic);
        break;
    }
    case LineIconKind::shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.lineTo(20, 11);
        shield.cubicTo(20, 16, 16.5, 19.8, 12, 21.5);
        shield.cubicTo(7.5, 19.8, 4, 16, 4, 11);
        shield.lineTo(4, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawPolyline(QPolygonF{QPointF(8.5, 11.8), QPointF(11, 14.3), QPointF(15.6, 9.3)});
        break;
    }
    case LineIconKind::bolt: {
        p.save();
        // Only the bolt is filled, and save/restore keeps the brush change local to it.
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(13.5, 2), QPointF(5, 13.5), QPointF(11, 13.5), QPointF(10, 22), QPointF(19, 10),
                                QPointF(13, 10)});
        p.restore();
        break;
    }
    case LineIconKind::hub: {
        const QPointF centre(12, 12);
        const QPointF nodes[] = {{4.5, 4.5}, {19.5, 4.5}, {4.5, 19.5}, {19.5, 19.5}};
        p.drawEllipse(centre, 3, 3);
        for (const QPointF &n : nodes) {
            p.drawEllipse(n, 2.2, 2.2);
            // d is the unit vector from the node to the centre. The spoke starts 2.2 from the node
            // and stops 3 from the centre, so it meets both circle edges. For the node (4.5, 4.5),
            // d is about (0.707, 0.707) and the spoke runs from about (6.06, 6.06) to (9.88,
            // 9.88).
            const QPointF d = (centre - n) / std::hypot((centre - n).x(), (centre - n).y());
            p.drawLine(n + d * 2.2, centre - d * 3);
        }
        break;
    }
    case LineIconKind::devices:
        // A monitor with its stand and a phone beside it.
        p.drawRoundedRect(QRectF(2, 4.5, 14, 10), 1.2, 1.2);
        p.drawLine(QPointF(9, 14.5), QPointF(9, 18.5));
        p.drawLine(QPointF(5.5, 18.5), QPointF(12.5, 18.5));
        p.drawRoundedRect(QRectF(16.5, 8, 5.5, 12), 1.2, 1.2);
        p.drawLine(QPointF(18.5, 17.8), QPointF(20, 17.8));
        break;
    case LineIconKind::help: {
        // A radius of 9.5 around (12, 12) spans 2.5 to 21.5 and is shared by help, info, globe,
        // checkCircle and circle.
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath q;
        q.moveTo(9.3, 9.5);
        q.cubicTo(9.3, 6.2, 14.8, 6.2, 14.8, 9.5);
        q.cubicTo(14.8, 11.6, 12, 11.6, 12, 14);
        p.drawPath(q);
        dot(p, QPointF(12, 17.3), color);
        break;
    }
    case LineIconKind::info:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        dot(p, QPointF(12, 7.6), color);
        break;
    case LineIconKind::warning: {
        QPainterPath t;
        t.moveTo(12, 3);
        t.lineTo(21.5, 20);
        t.lineTo(2.5, 20);
        t.closeSubpath();
        p.drawPath(t);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        dot(p, QPointF(12, 17), color);
        break;
    }
    case LineIconKind::globe:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        // A 4-wide ellipse forms the meridian. The latitude lines at 7.2 and 16.8 are shorter than
        // the equator because the circle is narrower there.
        p.drawEllipse(QPointF(12, 12), 4, 9.5);
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        p.drawLine(QPointF(4, 7.2), QPointF(20, 7.2));
        p.drawLine(QPointF(4, 16.8), QPointF(20, 16.8));
        break;
    case LineIconKind::cut:
        p.drawEllipse(QPointF(6.5, 17.5), 3, 3);
        p.drawEllipse(QPointF(17.5, 17.5), 3, 3);
        p.drawLine(QPointF(8.7, 15.5), QPointF(18, 3.5));
        p.drawLine(QPointF(15.3, 15.5), QPointF(6, 3.5));
        break;
    case LineIconKind::tune:
        // Three tracks, each with a filled knob at a different position.
        for (const double y : {6.0, 12.0, 18.0})
            p.drawLine(QPointF(3, y), QPointF(21, y));
        p.save();
        p.setBrush(color);
        p.drawEllipse(QPointF(15, 6), 2.2, 2.2);
        p.drawEllipse(QPointF(8, 12), 2.2, 2.2);
        p.drawEllipse(QPointF(17, 18), 2.2, 2.2);
        p.restore();
        break;
    case LineIconKind::filter:
        p.drawPolygon(QPolygonF{QPointF(3, 4.5), QPointF(21, 4.5), QPointF(14, 12.5), QPointF(14, 19.5),
                                QPointF(10, 21), QPointF(10, 12.5)});
        break;
    case LineIconKind::list:
        for (const double y : {6.0, 12.0, 18.0}) {
            dot(p, QPointF(4.5, y), color);
            p.drawLine(QPointF(8.5, y), QPointF(20.5, y));
        }
        break;
    case LineIconKind::terminal:
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(6.5, 9), QPointF(9.5, 12), QPointF(6.5, 15)});
        p.drawLine(QPointF(11.5, 15.5), QPointF(16.5, 15.5));
        break;
    case LineIconKind::folder: {
        QPainterPath f;
        f.moveTo(2.5, 6.5);
        f.lineTo(2.5, 18.5);
        f.quadTo(2.5, 19.5, 3.5, 19.5);
        f.lineTo(20.5, 19.5);
        f.quadTo(21.5, 19.5, 21.5, 18.5);
        f.lineTo(21.5, 8.5);
        f.quadTo(21.5, 7.5, 20.5, 7.5);
        f.lineTo(11.5, 7.5);
        f.lineTo(9.5, 4.5);
        f.lineTo(3.5, 4.5);
        f.quadTo(2.5, 4.5, 2.5, 5.5);
        f.closeSubpath();
        p.drawPath(f);
        break;
    }
    case LineIconKind::wifi:
    case LineIconKind::wifiOff: {
        // The arcs are concentric around (12, 19) with radii 4.5, 9 and 13.5. Each spans 45 to 135
        // degrees, the quarter centred on straight up, and the dot sits at their common centre.
        // wifiOff adds a slash.
        for (const double r : {4.5, 9.0, 13.5}) {
            QPainterPath arc;
            const QRectF box(12 - r, 19 - r, 2 * r, 2 * r);
            arc.arcMoveTo(box, 45);
            arc.arcTo(box, 45, 90);
            p.drawPath(arc);
        }
        dot(p, QPointF(12, 19), color);
        if (kind == LineIconKind::wifiOff)
            p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
    }
    case LineIconKind::apps:
        // The 6.5-unit squares at 4 and 13.5 leave a 3-unit gap in a 2x2 grid.
        for (const double x : {4.0, 13.5})
            for (const double y : {4.0, 13.5})
                p.drawRoundedRect(QRectF(x, y, 6.5, 6.5), 1.5, 1.5);
        break;
    case LineIconKind::link:
    case LineIconKind::linkOff: {
        // Translating to the centre and rotating -45 degrees draws two 10.5x7 links that overlap
        // by one unit across the origin. restore comes before the slash, so linkOff's slash uses
        // the unrotated grid.
        p.save();
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -3.5, 10.5, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(-0.5, -3.5, 10.5, 7), 3.5, 3.5);
        p.restore();
        if (kind == LineIconKind::linkOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case LineIconKind::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case LineIconKind::chevronRight:
        p.drawPolyline(QPolygonF{QPointF(9.5, 5.5), QPointF(16, 12), QPointF(9.5, 18.5)});
        break;
    case LineIconKind::chevronDown:
        p.drawPolyline(QPolygonF{QPointF(5.5, 9.5), QPointF(12, 16), QPointF(18.5, 9.5)});
        break;
    case LineIconKind::chevronUp:
        p.drawPolyline(QPolygonF{QPointF(5.5, 14.5), QPointF(12, 8), QPointF(18.5, 14.5)});
        break;
    case LineIconKind::add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case LineIconKind::download:
    case LineIconKind::upload: {
        // Both kinds share the shaft and the tray. The arrowhead meets the shaft's bottom end at
        // 15 for download and its top end at 3.5 for upload.
        const bool down = kind == LineIconKind::download;
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        if (down)
            p.drawPolyline(QPolygonF{QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)});
        else
            p.drawPolyline(QPolygonF{QPointF(7.5, 8), QPointF(12, 3.5), QPointF(16.5, 8)});
        p.drawPolyline(QPolygonF{QPointF(4, 15.5), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15.5)});
        break;
    }
    case LineIconKind::copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(15.5, 5.5), QPointF(15.5, 3.5), QPointF(3.5, 3.5), QPointF(3.5, 15.5),
                                 QPointF(5.5, 15.5)});
        break;
    case LineIconKind::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.3, 15.3), QPointF(20.5, 20.5));
        break;
    case LineIconKind::checkCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawPolyline(QPolygonF{QPointF(7.8, 12.3), QPointF(10.7, 15.2), QPointF(16.3, 9.2)});
        break;
    case LineIconKind::circle: p.drawEllipse(QPointF(12, 12), 9.5, 9.5); break;
    case LineIconKind::check: p.drawPolyline(QPolygonF{QPointF(5, 12.5), QPointF(9.8, 17.3), QPointF(19, 7.5)}); break;
    case LineIconKind::trash:
        p.drawLine(QPointF(3.5, 6.5), QPointF(20.5, 6.5));
        p.drawPolyline(QPolygonF{QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)});
        p.drawPolyline(QPolygonF{QPointF(5.5, 6.5), QPointF(6.8, 20.5), QPointF(17.2, 20.5), QPointF(18.5, 6.5)});
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    case LineIconKind::router:
        p.drawRoundedRect(QRectF(2.5, 13, 19, 7), 2, 2);
        dot(p, QPointF(7, 16.5), color);
        dot(p, QPointF(11, 16.5), color);
        p.drawLine(QPointF(17, 13), QPointF(17, 8.5));
        {
            QPainterPath arc;
            // The antenna's arc spans 30 to 150 degrees, above the antenna's top end at 8.5.
            arc.arcMoveTo(QRectF(13, 3, 8, 8), 30);
            arc.arcTo(QRectF(13, 3, 8, 8), 30, 120);
            p.drawPath(arc);
        }
        break;
    case LineIconKind::flag:
        p.drawLine(QPointF(5, 21), QPointF(5, 3.5));
        p.drawPolygon(QPolygonF{QPointF(5, 4), QPointF(19.5, 4), QPointF(16, 8.5), QPointF(19.5, 13), QPointF(5, 13)});
        break;
    case LineIconKind::cloud: {
        QPainterPath c;
        c.moveTo(7, 19);
        c.cubicTo(2.5, 19, 2, 12.5, 6.5, 12);
        c.cubicTo(6.5, 6.5, 14.5, 4.5, 16.5, 10);
        c.cubicTo(21.5, 9.5, 23, 19, 17, 19);
        c.closeSubpath();
        p.drawPath(c);
        break;
    }
    case LineIconKind::more:
        for (const double x : {5.5, 12.0, 18.5})
            dot(p, QPointF(x, 12), color, 1.6);
        break;
    case LineIconKind::bell: {
        QPainterPath body;
        body.moveTo(5.5, 17);
        body.lineTo(6.5, 15.5);
        body.lineTo(6.5, 10.5);
        body.arcTo(QRectF(6.5, 4.5, 11, 12), 180, -180);
        body.lineTo(17.5, 15.5);
        body.lineTo(18.5, 17);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(12, 2.8), QPointF(12, 4.5));
        // drawArc takes sixteenths of a degree, so 180*16 to 360*16 is the lower half, the clapper
        // under the bell.
        p.drawArc(QRectF(9.8, 17.6, 4.4, 4), 180 * 16, 180 * 16);
        break;
    }
    case LineIconKind::campaign: {
        // A loudhailer: the horn, its handle and the sound lines.
        QPainterPath horn;
        horn.moveTo(3, 9.5);
        horn.lineTo(7, 9.5);
        horn.lineTo(14, 5);
        horn.lineTo(14, 19);
        horn.lineTo(7, 14.5);
        horn.lineTo(3, 14.5);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawLine(QPointF(7, 14.5), QPointF(8.5, 19.5));
        p.drawLine(QPointF(17, 12), QPointF(21, 12));
        p.drawLine(QPointF(16.8, 8), QPointF(20, 6));
        p.drawLine(QPointF(16.8, 16), QPointF(20, 18));
        break;
    }
    // Every kind not listed above is drawn by drawSupportIcon with the same painter, pen and
    // scaling.
    default: drawSupportIcon(p, kind, color); break;
    }
}

} // namespace

QPixmap LineIcon::pixmap(LineIconKind kind, const QColor &color, int size, qreal dpr)
{
    // The pixmap is size*dpr device pixels. Setting its ratio makes it paint at size logical
    // pixels, and the painter on it works in logical units.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size/24 maps the grid onto the pixmap, and the pen scales with it. For example,
    // at size 20 the factor is about 0.833 and the 1.9 pen draws about 1.58 logical pixels wide.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.9);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    draw(p, kind, color);
    return pm;
}

QIcon LineIcon::icon(LineIconKind kind, const QColor &color, int size)
{
    QIcon icon;
    // Both pixmaps have the same logical size, at ratios 1 and 2, so QIcon can pick the denser one
    // on a high-density screen.
    icon.addPixmap(pixmap(kind, color, size, 1.0));
    icon.addPixmap(pixmap(kind, color, size, 2.0));
    return icon;
}
