// Draws the tray icons (assets/icons/tray_*.ico) and the logo
// (brand/images/logo.png). Not part of the build; run it again after changing
// a colour or shape:
//   g++ -std=c++20 -fPIC scripts/make_brand_assets.cpp -o /tmp/make_brand_assets \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/make_brand_assets .
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// A shield with a "V" cut into it: the brand mark, drawn in a unit square.
QPainterPath shield(const QRectF &r)
{
    // The outline starts at the top centre, runs straight down both sides from 16% to 46% of the
    // height, and curves to a point at the bottom centre. With the tray rectangle at size 64 (6.4,
    // 2.56, 51.2, 58.88), the tip lies at (32, 61.44).
    QPainterPath p;
    const double w = r.width(), h = r.height(), x = r.x(), y = r.y();
    p.moveTo(x + w * 0.5, y);
    p.lineTo(x + w, y + h * 0.16);
    p.lineTo(x + w, y + h * 0.46);
    // The second cubic mirrors the first, so the outline is symmetric about x + w/2.
    p.cubicTo(x + w, y + h * 0.75, x + w * 0.78, y + h * 0.92, x + w * 0.5, y + h);
    p.cubicTo(x + w * 0.22, y + h * 0.92, x, y + h * 0.75, x, y + h * 0.46);
    p.lineTo(x, y + h * 0.16);
    p.closeSubpath();
    return p;
}

void drawV(QPainter &p, const QRectF &r, const QColor &colour, double stroke)
{
    QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // No brush: filling the open V path would paint a solid triangle.
    p.setBrush(Qt::NoBrush);
    QPainterPath v;
    // The arms start at 28% and 72% of the width and 34% of the height, and meet at the centre,
    // 72% down.
    v.moveTo(r.x() + r.width() * 0.28, r.y() + r.height() * 0.34);
    v.lineTo(r.x() + r.width() * 0.5, r.y() + r.height() * 0.72);
    v.lineTo(r.x() + r.width() * 0.72, r.y() + r.height() * 0.34);
    p.drawPath(v);
}

QImage trayIcon(const QColor &fill, int size, bool cross)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the area outside the shield
    // would not be transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shield is inset 10% on each side and 4% at the top and bottom.
    const QRectF r(size * 0.1, size * 0.04, size * 0.8, size * 0.92);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shield(r));
    if (cross) {
        QPen pen(Qt::white, size * 0.11, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // Both strokes span 0.35 to 0.65 across and 0.33 to 0.63 down. At size 64 they cross at
        // (32, 30.72).
        p.drawLine(QPointF(size * 0.35, size * 0.33), QPointF(size * 0.65, size * 0.63));
        p.drawLine(QPointF(size * 0.65, size * 0.33), QPointF(size * 0.35, size * 0.63));
    } else {
        drawV(p, r, Qt::white, size * 0.11);
    }
    return img;
}

QImage logo(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs diagonally from the top-left corner to the bottom-right corner.
    QLinearGradient g(0, 0, size, size);
    g.setColorAt(0, QColor(0x7F, 0x67, 0xBE));
    g.setColorAt(1, QColor(0x4F, 0x37, 0x8B));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    const QRectF r(size * 0.24, size * 0.18, size * 0.52, size * 0.62);
    // An alpha of 235 lets the gradient show faintly through the shield.
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawPath(shield(r));
    drawV(p, r, QColor(0x67, 0x50, 0xA4), size * 0.07);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The first argument is the folder the asset paths are relative to; without it, the current
    // folder is used.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const struct { const char *name; QColor colour; bool cross; } icons[] = {
        {"tray_connected", QColor(0x22, 0xC5, 0x5E), false},
        {"tray_connecting", QColor(0xF5, 0x9E, 0x0B), false},
        {"tray_disconnected", QColor(0x9C, 0xA3, 0xAF), false},
        {"tray_error", QColor(0xEF, 0x44, 0x44), true},
    };
    for (const auto &icon : icons) {
        QImageWriter writer(root + "/assets/icons/" + icon.name + ".ico", "ico");
        // The first icon that fails to write ends the run with code 1. Icons written before it
        // stay on disk.
        if (!writer.write(trayIcon(icon.colour, 64, icon.cross)))
            return 1;
    }
    // The format comes from the .png suffix, and the exit code is 0 only if the logo is saved.
    return logo(512).save(root + "/brand/images/logo.png") ? 0 : 1;
}
