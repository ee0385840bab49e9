/*
 * Draws a round chat button pinned to its parent's right edge, and moves it. The parent's resize
 * events, caught by the event filter, and every drag move both go through place, which clamps the
 * top edge into the parent. The press, move and release handlers tell a tap from a drag, and
 * setDragging fades the button while it is dragged.
 */
#include "widgets/crisp_bubble.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

_CrispBubble::_CrispBubble(QWidget *parent)
    : QWidget(parent), m_opacity(new QGraphicsOpacityEffect(this)), m_fade(m_opacity, "opacity")
{
    // The circle sits 4 pixels in from each side, so the 60-pixel widget holds the 52-pixel circle
    // plus its shadow.
    setFixedSize(kSize + 8, kSize + 8); // room for the shadow
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("在线客服"));
    setAccessibleName(QStringLiteral("在线客服"));
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fade.setDuration(150);
    if (parent)
        parent->installEventFilter(this);
}

int _CrispBubble::clamp(int y) const
{
    const int h = parentWidget() ? parentWidget()->height() : 0;
    // Keeps the top between 0 and 72 above the parent's bottom; a parent shorter than 72 pins it
    // to 0.
    return qBound(0, y, qMax(0, h - 72));
}

void _CrispBubble::place()
{
    QWidget *p = parentWidget();
    if (!p || p->height() <= 0)
        return;
    // On the first placement only, the top goes 160 above the parent's bottom. In an 800×600
    // parent the widget lands at x 732, y 436, and the -4 offsets cancel the circle's 4-pixel
    // inset.
    if (!m_top)
        m_top = p->height() - 160;
    move(p->width() - kRightMargin - kSize - 4, clamp(*m_top) - 4);
    raise();
}

bool _CrispBubble::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void _CrispBubble::setDragging(bool dragging)
{
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    m_fade.stop();
    // Starts from the present opacity, so a fade reversed halfway does not jump.
    m_fade.setStartValue(m_opacity->opacity());
    m_fade.setEndValue(dragging ? 0.6 : 1.0);
    m_fade.start();
}

void _CrispBubble::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressY = event->globalPosition().y();
    m_pressTop = clamp(m_top.value_or(0));
}

void _CrispBubble::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const qreal dy = event->globalPosition().y() - m_pressY;
    // Moves shorter than the system drag distance can still be a tap; once dragging has begun,
    // every move counts.
    if (!m_dragging && qAbs(dy) < QApplication::startDragDistance())
        return;
    setDragging(true);
    m_top = clamp(m_pressTop + int(dy));
    place();
}

void _CrispBubble::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // A release that ends a drag does not count as a tap.
    if (m_dragging) {
        setDragging(false);
        return;
    }
    if (onTap)
        onTap();
}

void _CrispBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(4, 4, kSize, kSize);
    // Soft blue shadow.
    for (int i = 4; i > 0; --i) {
        p.setPen(Qt::NoPen);
        // Four rings with alpha 12, 24, 36, then 48, each smaller and shifted lower, so the shadow
        // gathers below the circle.
        p.setBrush(QColor(0x15, 0x65, 0xC0, 12 * (5 - i)));
        p.drawEllipse(circle.adjusted(-i + 2, -i + 4, i - 2, i));
    }
    p.setBrush(QColor(0x15, 0x65, 0xC0));
    p.drawEllipse(circle);
    // Headset: a band and two ear pads.
    const QPointF c = circle.center();
    QPen pen(Qt::white, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, so the band starts at 10° and sweeps 160° over the
    // top.
    p.drawArc(QRectF(c.x() - 11, c.y() - 12, 22, 22), 10 * 16, 160 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - 13, c.y() - 2, 6, 11), 2.5, 2.5);
    p.drawRoundedRect(QRectF(c.x() + 7, c.y() - 2, 6, 11), 2.5, 2.5);
}
