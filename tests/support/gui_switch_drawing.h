#pragma once

#include <QImage>
#include <QString>

class ToggleSwitch;

// What a switch's picture shows, read from its pixels with the current
// theme's colours: "on" (the primary-coloured track with the thumb at the
// right end), "off" (the plain track with the outlined thumb at the left end)
// or "unclear" (anything else, e.g. still sliding). `picture` is exactly the
// switch's area, taken from the screen or from the widget itself.
QString switchDrawing(const QImage &picture);
// The switch as it paints itself now (QWidget::grab()).
QString switchDrawing(ToggleSwitch *toggle);
// The expected reading for a checked state.
inline QString switchReading(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }
