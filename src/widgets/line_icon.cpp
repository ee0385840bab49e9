#include "widgets/line_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A padlock body with its shackle, inside the rectangle x, y, w, h.
void drawLock(QPainter &p, double x, double y, double w, double h, const QColor &color)
{
    const double bodyTop = y + h * 0.45;
    p.drawRoundedRect(QRectF(x, bodyTop, w, y + h - bodyTop), 1.8, 1.8);
    const double inset = w * 0.2;
    const double r = (w - 2 * inset) / 2;
    QPainterPath shackle;
    shackle.moveTo(x + inset, bodyTop);
    shackle.lineTo(x + inset, y + r);
    shackle.arcTo(QRectF(x + inset, y, 2 * r, 2 * r), 180, -180);
    shackle.lineTo(x + w - inset, bodyTop);
    p.drawPath(shackle);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(x + w / 2, bodyTop + (y + h - bodyTop) / 2), 1.3, 1.3);
    p.restore();
}

void drawEye(QPainter &p)
{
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
    for (int i = 0; i < points * 2; ++i) {
        const double angle = -kPi / 2 + i * kPi / points;
        const double r = i % 2 == 0 ? outer : inner;
        polygon << QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
    }
    return polygon;
}

void draw(QPainter &p, LineIconKind kind, const QColor &color)
{
    switch (kind) {
    case LineIconKind::mail:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(3.8, 6.5), QPointF(12, 12.8), QPointF(20.2, 6.5)});
        break;
    case LineIconKind::lock:
        drawLock(p, 5, 2.5, 14, 19, color);
        break;
    case LineIconKind::eye:
        drawEye(p);
        break;
    case LineIconKind::eyeOff:
        drawEye(p);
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
        bow.cubicTo(10, 3.5, 6, 4, 7.5, 8);
        bow.moveTo(12, 8);
        bow.cubicTo(14, 3.5, 18, 4, 16.5, 8);
        p.drawPath(bow);
        break;
    }
    case LineIconKind::lockReset: {
        // A circular arrow around a small padlock.
        QPainterPath arc;
        arc.arcMoveTo(QRectF(2.5, 2.5, 19, 19), 150);
        arc.arcTo(QRectF(2.5, 2.5, 19, 19), 150, 300);
        p.drawPath(arc);
        const QPointF tip = arc.pointAtPercent(0);
        p.drawPolyline(QPolygonF{tip + QPointF(-3.2, -0.6), tip, tip + QPointF(0.4, -3.2)});
        drawLock(p, 9, 8, 6, 8, color);
        break;
    }
    case LineIconKind::headset: {
        QPainterPath band;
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
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(13.5, 2), QPointF(5, 13.5), QPointF(11, 13.5), QPointF(10, 22),
                                QPointF(19, 10), QPointF(13, 10)});
        p.restore();
        break;
    }
    case LineIconKind::hub: {
        const QPointF centre(12, 12);
        const QPointF nodes[] = {{4.5, 4.5}, {19.5, 4.5}, {4.5, 19.5}, {19.5, 19.5}};
        p.drawEllipse(centre, 3, 3);
        for (const QPointF &n : nodes) {
            p.drawEllipse(n, 2.2, 2.2);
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
    case LineIconKind::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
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
        p.drawArc(QRectF(9.8, 17.6, 4.4, 4), 180 * 16, 180 * 16);
        break;
    }
    case LineIconKind::wifiOff:
        // Three arcs of a signal, struck through.
        p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
        p.drawArc(QRectF(5.5, 9, 13, 13), 45 * 16, 90 * 16);
        p.drawArc(QRectF(9, 13, 6, 6), 45 * 16, 90 * 16);
        p.save();
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 19.5), 1, 1);
        p.restore();
        p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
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
    }
}

} // namespace

QPixmap LineIcon::pixmap(LineIconKind kind, const QColor &color, int size, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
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
    icon.addPixmap(pixmap(kind, color, size, 1.0));
    icon.addPixmap(pixmap(kind, color, size, 2.0));
    return icon;
}
