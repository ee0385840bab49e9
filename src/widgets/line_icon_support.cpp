/*
 * Paints one outline icon per LineIconKind with the painter's current pen, on the 24-unit grid the
 * header names. drawSupportIcon switches on the kind and strokes each shape directly. Three
 * helpers in the anonymous namespace hold the dot, the head and shoulders, and the corner arrow.
 * The color argument is only ever a fill, for the dots and the send plane, so stroke colour and
 * width come from the pen.
 */
#include "widgets/line_icon_support.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Clears the pen so the dot is exactly radius r with no outline. save() and restore() bracket the
// change, so the caller's pen and brush are back for the next stroke.
void filledDot(QPainter &p, const QColor &color, QPointF centre, double r)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, r, r);
    p.restore();
}

// Strokes the head circle, then an open shoulder curve from (centre.x − width/2, bottom) to
// (centre.x + width/2, bottom) with both control points at shoulderTop. For person, bottom 21 and
// shoulderTop 13 put the curve's top, at t = 0.5, at 21 − 0.75 × 8 = 15.
void head(QPainter &p, QPointF centre, double r, double shoulderTop, double width, double bottom)
{
    p.drawEllipse(centre, r, r);
    QPainterPath body;
    body.moveTo(centre.x() - width / 2, bottom);
    body.cubicTo(centre.x() - width / 2, shoulderTop, centre.x() + width / 2, shoulderTop, centre.x() + width / 2,
                 bottom);
    p.drawPath(body);
}

// The diagonal ends on the corner (20.5, 3.5), where the head's two 6-unit arms meet. openInNew's
// box polyline stops at (11, 4) and (20, 13), which leaves that corner open for the arrow.
void arrowOutOfBox(QPainter &p)
{
    p.drawLine(QPointF(13, 11), QPointF(20.5, 3.5));
    p.drawPolyline(QPolygonF{QPointF(14.5, 3.5), QPointF(20.5, 3.5), QPointF(20.5, 9.5)});
}

} // namespace

void drawSupportIcon(QPainter &p, LineIconKind kind, const QColor &color)
{
    switch (kind) {
    case LineIconKind::box:
        p.drawRoundedRect(QRectF(3, 4, 18, 5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(4.5, 9, 15, 11), 1.2, 1.2);
        p.drawLine(QPointF(9.5, 12.5), QPointF(14.5, 12.5));
        break;
    case LineIconKind::wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2.5, 2.5);
        p.drawPolyline(QPolygonF{QPointF(5, 6), QPointF(16, 3), QPointF(17, 6)});
        p.drawRoundedRect(QRectF(14.5, 11, 6.5, 5), 1.5, 1.5);
        filledDot(p, color, QPointF(17, 13.5), 1);
        break;
    case LineIconKind::receipt: {
        QPainterPath paper;
        paper.moveTo(5, 2.5);
        paper.lineTo(19, 2.5);
        paper.lineTo(19, 21.5);
        // Four teeth, each 3.5 wide, cut the bottom edge: i = 0 goes up to (17.25, 19.8) and down
        // to (15.5, 21.5), and i = 3 ends at (5, 21.5), straight under the start, so closeSubpath
        // draws the left side.
        for (int i = 0; i < 4; ++i) {
            paper.lineTo(19 - 1.75 - 3.5 * i, 19.8);
            paper.lineTo(19 - 3.5 * (i + 1), 21.5);
        }
        paper.closeSubpath();
        p.drawPath(paper);
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(12.5, 16));
        break;
    }
    case LineIconKind::people:
        head(p, QPointF(9, 8), 3.3, 12, 11, 20);
        // drawArc counts sixteenths of a degree, hence the × 16. This arc runs from −60° round to
        // 120° and leaves out the half of its circle that faces the first head.
        p.drawArc(QRectF(14, 4.2, 6.2, 6.6), -60 * 16, 180 * 16);
        p.drawArc(QRectF(15.5, 12.5, 7, 15), 0, 90 * 16);
        break;
    case LineIconKind::openInBrowser:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 8), QPointF(21, 8));
        p.drawLine(QPointF(12, 18), QPointF(12, 11));
        p.drawPolyline(QPolygonF{QPointF(9, 14), QPointF(12, 11), QPointF(15, 14)});
        break;
    case LineIconKind::palette: {
        QPainterPath pal;
        pal.moveTo(12, 3);
        pal.cubicTo(6.5, 3, 3, 7, 3, 12);
        pal.cubicTo(3, 17, 7, 21, 12, 21);
        pal.cubicTo(13.5, 21, 14, 20, 13.4, 18.8);
        pal.cubicTo(12.6, 17.2, 13.6, 15.5, 15.4, 15.5);
        pal.lineTo(17, 15.5);
        pal.cubicTo(19.5, 15.5, 21, 13.7, 21, 11.5);
        pal.cubicTo(21, 6.8, 17, 3, 12, 3);
        p.drawPath(pal);
        filledDot(p, color, QPointF(7.5, 11.5), 1.3);
        filledDot(p, color, QPointF(9.5, 7.5), 1.3);
        filledDot(p, color, QPointF(14.5, 7.5), 1.3);
        filledDot(p, color, QPointF(17.2, 11), 1.3);
        break;
    }
    case LineIconKind::translate:
        // A character with a horizontal stroke and an "A".
        p.drawLine(QPointF(3, 5.5), QPointF(12.5, 5.5));
        p.drawLine(QPointF(7.8, 3), QPointF(7.8, 5.5));
        p.drawPath([] {
            QPainterPath s;
            s.moveTo(10.8, 5.5);
            s.cubicTo(10, 10, 7, 13.5, 3.5, 15.5);
            s.moveTo(5.8, 8.5);
            s.cubicTo(7, 11.5, 9.5, 13.5, 12, 14.5);
            return s;
        }());
        p.drawPolyline(QPolygonF{QPointF(12.5, 21), QPointF(16.5, 10.5), QPointF(20.5, 21)});
        p.drawLine(QPointF(14, 17.5), QPointF(19, 17.5));
        break;
    case LineIconKind::refresh: {
        QPainterPath arc;
        // QPainterPath angles are whole degrees. The arc starts at 60° on the circle of radius 8
        // round (12, 12), near (16, 5.07), and sweeps 300° counter-clockwise, which leaves a 60°
        // gap.
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        arc.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.drawPath(arc);
        // pointAtPercent(0) is that start point, so the arrowhead's arms end near (11.8, 4.47) and
        // (16.4, 9.27).
        const QPointF tip = arc.pointAtPercent(0);
        p.drawPolyline(QPolygonF{tip + QPointF(-4.2, -0.6), tip, tip + QPointF(0.4, 4.2)});
        break;
    }
    case LineIconKind::person: head(p, QPointF(12, 8), 4, 13, 15, 21); break;
    case LineIconKind::supportAgent: {
        p.drawEllipse(QPointF(12, 11), 5, 5.5);
        QPainterPath band;
        band.moveTo(4.5, 13);
        band.lineTo(4.5, 10.5);
        // 180° is the circle's left end, (4.5, 10.5), where the line stopped. The negative sweep
        // turns clockwise over the top to (19.5, 10.5), so the band is one unbroken stroke.
        band.arcTo(QRectF(4.5, 3, 15, 15), 180, -180);
        band.lineTo(19.5, 13);
        p.drawPath(band);
        p.drawLine(QPointF(19.5, 13), QPointF(19.5, 15));
        p.drawPolyline(QPolygonF{QPointF(19.5, 15), QPointF(17, 17.5), QPointF(13.5, 17.5)});
        p.drawArc(QRectF(5, 17.5, 14, 9), 20 * 16, 140 * 16);
        break;
    }
    case LineIconKind::send: {
        // The brush is color only between save() and restore(), so the plane is filled while later
        // drawing keeps the caller's brush. The point (14, 12) notches a V into its left edge.
        p.save();
        p.setBrush(color);
        QPainterPath plane;
        plane.moveTo(3, 20.5);
        plane.lineTo(21.5, 12);
        plane.lineTo(3, 3.5);
        plane.lineTo(3, 10);
        plane.lineTo(14, 12);
        plane.lineTo(3, 14);
        plane.closeSubpath();
        p.drawPath(plane);
        p.restore();
        break;
    }
    case LineIconKind::playCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolygon(QPolygonF{QPointF(10, 8), QPointF(16, 12), QPointF(10, 16)});
        break;
    case LineIconKind::musicNote:
        p.drawLine(QPointF(14, 17), QPointF(14, 3.5));
        p.drawPolyline(QPolygonF{QPointF(14, 3.5), QPointF(19, 5.5), QPointF(19, 8)});
        p.drawEllipse(QPointF(10.5, 17), 3.5, 3.2);
        break;
    case LineIconKind::camera:
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
        p.drawEllipse(QPointF(12, 12), 4, 4);
        filledDot(p, color, QPointF(17.2, 6.8), 1.1);
        break;
    case LineIconKind::openInNew:
        p.drawPolyline(QPolygonF{QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)});
        arrowOutOfBox(p);
        break;
    case LineIconKind::inbox:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(3, 13.5), QPointF(8, 13.5), QPointF(9.5, 16.5), QPointF(14.5, 16.5),
                                 QPointF(16, 13.5), QPointF(21, 13.5)});
        break;
    case LineIconKind::cancelCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(8.8, 8.8), QPointF(15.2, 15.2));
        p.drawLine(QPointF(15.2, 8.8), QPointF(8.8, 15.2));
        break;
    case LineIconKind::schedule:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawPolyline(QPolygonF{QPointF(12, 6.8), QPointF(12, 12), QPointF(15.6, 14.2)});
        break;
    case LineIconKind::chatBubble: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
        p.drawPath(bubble);
        p.drawPolyline(QPolygonF{QPointF(8, 17), QPointF(7, 21), QPointF(12, 17)});
        filledDot(p, color, QPointF(8.5, 10.5), 1.1);
        filledDot(p, color, QPointF(12, 10.5), 1.1);
        filledDot(p, color, QPointF(15.5, 10.5), 1.1);
        break;
    }
    // Any other kind leaves the painter untouched.
    default: break;
    }
}
