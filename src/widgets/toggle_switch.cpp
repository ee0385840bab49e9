/*
 * A checkable button painted as a sliding switch: every check-state change passes through
 * checkStateSet(), which moves m_position between 0 and 1, and paintEvent() blends track colour,
 * thumb size and thumb place from that position. toggled is relayed as switched() unless
 * showState() has raised its flag around its own setChecked.
 */
#include "widgets/toggle_switch.h"

#include "widgets/theme.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_position = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_following)
            Q_EMIT switched(on);
    });
}

void ToggleSwitch::showState(bool on)
{
    // toggled is emitted inside setChecked, so the flag is up exactly while the relay runs;
    // setting the current state again emits nothing.
    m_following = true;
    setChecked(on);
    m_following = false;
}

QSize ToggleSwitch::sizeHint() const { return {46, 28}; }

// The whole widget rect takes clicks, not only the track.
bool ToggleSwitch::hitButton(const QPoint &pos) const { return rect().contains(pos); }

void ToggleSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    slideTo(isChecked());
}

void ToggleSwitch::slideTo(bool on)
{
    const double target = on ? 1.0 : 0.0;
    // A hidden switch jumps straight to its end position, so a page shown later does not replay
    // the slide.
    if (!isVisible()) {
        m_slide.stop();
        m_position = target;
        update();
        return;
    }
    m_slide.stop();
    // Starting from the current position lets a tap mid-slide reverse from where the thumb is.
    m_slide.setStartValue(m_position);
    m_slide.setEndValue(target);
    m_slide.start();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const ColorScheme &cs = Theme::scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const double radius = track.height() / 2;
    QColor off = cs.surfaceVariant;
    QColor on = cs.primary;
    QColor trackColour = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * m_position,
                                          off.greenF() + (on.greenF() - off.greenF()) * m_position,
                                          off.blueF() + (on.blueF() - off.blueF()) * m_position);
    if (!isEnabled())
        trackColour.setAlphaF(0.38);
    p.setPen(m_position < 0.5 ? QPen(cs.outline, 1.5) : Qt::NoPen);
    p.setBrush(trackColour);
    p.drawRoundedRect(track, radius, radius);

    // With the 28-pixel size hint the track is 22 high, so the thumb grows from 14 when off to 18
    // when on.
    const double thumb = track.height() - 8 + 4 * m_position;
    const double x0 = track.left() + radius;
    const double x1 = track.right() - radius;
    const QPointF centre(x0 + (x1 - x0) * m_position, track.center().y());
    QColor thumbColour = m_position < 0.5 ? cs.outline : cs.onPrimary;
    if (!isEnabled())
        thumbColour.setAlphaF(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(thumbColour);
    p.drawEllipse(centre, thumb / 2, thumb / 2);
    if (hasFocus()) {
        QColor ring = cs.primary;
        ring.setAlphaF(0.3);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}
