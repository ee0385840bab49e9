/*
 * Paints the round connect button and animates it between the looks of the tunnel statuses.
 * bandFor maps a status to a Band. When setState sees a new status, the previous target becomes
 * m_from, the new Band becomes m_target, and both animations restart. paintEvent uses their 0-to-1
 * values to blend from m_from to m_target: m_halo drives the halo, and m_disc drives the disc,
 * ring and accent. A tap arrives from a mouse release or a direct tap() call and reaches m_onTap
 * only while tappable().
 */
#include "pages/home/connect_button.h"

#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
// Linear blend of every channel, alpha included. At t = 0 the result is a and at t = 1 it is b;
// for example, red 0 to 1 at t = 0.5 gives 0.5.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
} // namespace

_CircleConnectButton::Band _CircleConnectButton::bandFor(TunnelStatus status)
{
    // Two base looks, green and grey, are reused. Switching and disconnecting copy one and only
    // turn its spinner on.
    Band green{StatusColors::green(),     QColor(0xDCFCE7), QColor(0x16A34A), QColor(0x22C55E), 1.0, 4, false,
               QStringLiteral("断开连接")};
    Band grey{QColor(0x9CA3AF),          QColor(0xF3F4F6), QColor(0xD1D5DB), QColor(Qt::transparent), 0.86, 2, false,
              QStringLiteral("点击连接")};
    switch (status) {
    case TunnelStatus::connected: return green;
    // Switching keeps the green label in the Band, but label() returns empty while the spinner is
    // on.
    case TunnelStatus::switching: green.spinner = true; return green;
    case TunnelStatus::connecting:
        // Connecting is the only amber look; its label is empty and its spinner is on.
        return {StatusColors::amber(), QColor(0xFEF3C7), QColor(0xD97706), QColor(0xF59E0B), 0.94, 3, true, {}};
    case TunnelStatus::disconnecting: grey.spinner = true; return grey;
    case TunnelStatus::disconnected:
    // Disconnected and error both break out to the grey look below, with no spinner.
    case TunnelStatus::error: break;
    }
    return grey;
}

_CircleConnectButton::_CircleConnectButton(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(180, 180);
    setCursor(Qt::PointingHandCursor);
    // Both ends start equal, so the first paint shows the initial look with nothing to blend.
    m_from = m_target = bandFor(m_status);
    for (QVariantAnimation *a : {&m_halo, &m_disc}) {
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setEasingCurve(QEasingCurve::InOutCubic);
        // Every animation step triggers a repaint, which reads the new value in paintEvent.
        connect(a, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    m_halo.setDuration(600);
    m_disc.setDuration(500);
}

void _CircleConnectButton::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void _CircleConnectButton::setState(TunnelStatus status, bool busy)
{
    m_busy = busy;
    setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(label());
    // With an unchanged status only busy, the cursor and the accessible name update; the running
    // transition is not restarted.
    if (status == m_status)
        return;
    m_status = status;
    // The new start is the previous target, not the partly blended look on screen. A change in
    // mid-transition therefore begins from the old target's look.
    m_from = m_target;
    m_target = bandFor(status);
    m_halo.stop();
    m_disc.stop();
    m_halo.start();
    m_disc.start();
    // The spinner turns only while the target look has one.
    m_spin.setTurning(m_target.spinner);
    setAccessibleName(label());
    update();
}

void _CircleConnectButton::tap()
{
    if (tappable())
        m_onTap();
}

void _CircleConnectButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Both conditions must hold: the left button, released inside the widget. A press dragged
    // outside before release does not tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void _CircleConnectButton::paintEvent(QPaintEvent *)
{
    // An animation that is not running counts as finished (1.0), so m_target is drawn as is.
    const double th = m_halo.state() == QAbstractAnimation::Running ? m_halo.currentValue().toDouble() : 1.0;
    const double td = m_disc.state() == QAbstractAnimation::Running ? m_disc.currentValue().toDouble() : 1.0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = qMin(width(), height());
    const QPointF centre(width() / 2.0, height() / 2.0);

    // Halo with its glow.
    const double halo = side * (m_from.halo + (m_target.halo - m_from.halo) * th) / 2.0;
    // Any glow with zero alpha is treated as transparent black, so blending to or from "no glow"
    // only moves towards black at zero alpha.
    QColor glow = mix(m_from.glow.alpha() ? m_from.glow : QColor(0, 0, 0, 0),
                      m_target.glow.alpha() ? m_target.glow : QColor(0, 0, 0, 0), th);
    QRadialGradient g(centre, halo);
    // With any glow left, the gradient uses the glow colour at fixed alpha 0.28; with none, black
    // at 0.07 gives a faint shadow. Both fade to clear between 55% of the radius and the edge.
    QColor inner = glow.alpha() ? glow : QColor(0, 0, 0);
    inner.setAlphaF(glow.alpha() ? 0.28 : 0.07);
    QColor outer = inner;
    outer.setAlphaF(0.0);
    g.setColorAt(0.55, inner);
    g.setColorAt(1.0, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, halo, halo);

    // Disc and ring.
    const double disc = side * 0.62 / 2.0;
    const QColor discColour = mix(m_from.disc, m_target.disc, td);
    const QColor ring = mix(m_from.ring, m_target.ring, td);
    // The ring width blends too, for example from 2 towards 4 while turning green.
    const double ringWidth = m_from.ringWidth + (m_target.ringWidth - m_from.ringWidth) * td;
    p.setBrush(discColour);
    p.setPen(QPen(ring, ringWidth));
    p.drawEllipse(centre, disc, disc);

    const QColor accent = mix(m_from.accent, m_target.accent, td);
    // The spinner is chosen from the target look alone, so it appears or vanishes at once rather
    // than fading.
    if (m_target.spinner) {
        const double r = disc * 0.36;
        QPen pen(accent, 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree, and positive angles run counter-clockwise.
        // Negating the spin angle makes the 270° arc turn the other way, leaving a 90° gap.
        const int start = int(-m_spin.angle() * 16);
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, 270 * 16);
        return;
    }
    // Power icon: an open ring with a bar through its gap.
    const double r = disc * 0.28;
    const QPointF iconCentre(centre.x(), centre.y() - disc * 0.14);
    QPen pen(accent, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The arc starts at 120° and runs 300° clockwise, leaving a 60° gap centred on the top (90°).
    p.drawArc(QRectF(iconCentre.x() - r, iconCentre.y() - r, 2 * r, 2 * r), 120 * 16, -300 * 16);
    // The bar runs from 1.25 r above the icon centre down to 0.2 r above it, passing through the
    // gap.
    p.drawLine(QPointF(iconCentre.x(), iconCentre.y() - r * 1.25), QPointF(iconCentre.x(), iconCentre.y() - r * 0.2));
    QFont f = font();
    f.setPointSizeF(10.5);
    f.setBold(true);
    p.setFont(f);
    // The label sits in a band below the icon, 0.28 to 0.64 of the disc radius under the centre.
    p.drawText(QRectF(centre.x() - disc, centre.y() + disc * 0.28, 2 * disc, disc * 0.36), Qt::AlignCenter,
               m_target.label);
}
