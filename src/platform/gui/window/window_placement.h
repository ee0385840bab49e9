#pragma once

#include "platform/gui/window/display_info.h"

#include <QPoint>
#include <QSize>

// Where a window of `windowSize` goes to be centred on the display under the
// cursor. A display is "under the cursor" when the rectangle at its visible
// position with its full size contains the cursor; the first such display is
// taken, else the primary one. The window is centred in that display's
// visible area, which falls back to the origin (0, 0) and the full size when
// the display reports none:
//   x = visible x + (visible width - window width) / 2, likewise for y,
// with a half pixel rounded down (towards negative infinity).
class WindowPlacement {
public:
    static QPoint centredPosition(const QList<DisplayInfo> &displays, const DisplayInfo &primary, QPoint cursor,
                                  QSize windowSize);
};
