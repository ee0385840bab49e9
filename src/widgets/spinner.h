#pragma once

#include "widgets/spin_turn.h"

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;

// The one turning indicator of every screen: a round-capped 270-degree arc.
// `angleDegrees` turns it clockwise.
void paintSpinnerArc(QPainter &painter, const QRectF &box, double angleDegrees, const QColor &color, double penWidth);

// A turning arc, one turn a second for as long as it is shown; the colour
// defaults to the theme's primary colour.
class Spinner : public QWidget {
public:
    explicit Spinner(int diameter, QWidget *parent = nullptr);

    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SpinTurn m_turn;
    QColor m_color;
};
