/*
 * Paints the shared spinner arc, and a fixed-size widget that draws it at the angle its SpinTurn
 * reports, turning from construction.
 */
#include "widgets/spinner.h"

#include "widgets/theme.h"

#include <QPainter>

#include <algorithm>

void paintSpinnerArc(QPainter &painter, const QRectF &box, double angleDegrees, const QColor &color, double penWidth)
{
    QPen pen(color, penWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double inset = penWidth / 2.0;
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so negating the angle
    // turns the arc clockwise.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), int(-angleDegrees * 16), 270 * 16);
    painter.restore();
}

Spinner::Spinner(int diameter, QWidget *parent) : QWidget(parent), m_turn(this)
{
    setFixedSize(diameter, diameter);
    m_turn.setTurning(true);
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A 36-pixel spinner gets a 4-pixel pen; below 18 pixels the pen stays at 2.
    const double penWidth = std::max(2.0, width() / 9.0);
    paintSpinnerArc(p, QRectF(rect()), m_turn.angle(), m_color.isValid() ? m_color : Theme::scheme().primary, penWidth);
}
