/*
 * Picks the display under the cursor, falling back to the primary display, and centres the window
 * in that display's visible area.
 */
#include "platform/gui/window/window_placement.h"

#include <QRect>

namespace {
// floor(a / 2) for negative values as well
int halfDown(int a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }
} // namespace

QPoint WindowPlacement::centredPosition(const QList<DisplayInfo> &displays, const DisplayInfo &primary, QPoint cursor,
                                        QSize windowSize)
{
    const DisplayInfo *current = &primary;
    for (const DisplayInfo &d : displays) {
        // The hit test uses the full size at the visible origin, as documented in the header.
        const QRect hit(d.visiblePosition.value_or(QPoint(0, 0)), d.size);
        if (hit.contains(cursor)) {
            current = &d;
            break;
        }
    }
    const QPoint origin = current->visiblePosition.value_or(QPoint(0, 0));
    const QSize area = current->visibleSize.value_or(current->size);
    // Example: visible origin (0, 25), area 1920×1055, window 960×680 gives (480, 25 + 187) =
    // (480, 212); a window wider than the area gives a negative offset, rounded down.
    return {origin.x() + halfDown(area.width() - windowSize.width()),
            origin.y() + halfDown(area.height() - windowSize.height())};
}
