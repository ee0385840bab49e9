#pragma once

#include "widgets/line_icon.h"

class QColor;
class QPainter;

// Draws the icons of the profile tab, its sheets, the ticket pages and the
// chat page on LineIcon's 24 x 24 grid with the pen already set.
void drawSupportIcon(QPainter &p, LineIconKind kind, const QColor &color);
