/*
 * Converts each QScreen that Qt reports into a DisplayInfo value, so that placement code works on
 * plain data and does not query Qt itself.
 */
#include "platform/gui/window/display_info.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {
DisplayInfo fromScreen(const QScreen *screen)
{
    // A missing screen, for example no primary screen, gives a zero position and size and no
    // visible area.
    if (!screen)
        return {};
    const QRect full = screen->geometry();
    const QRect visible = screen->availableGeometry();
    DisplayInfo d{full.topLeft(), full.size(), std::nullopt, std::nullopt};
    // When the available geometry is invalid, the optionals stay empty and placement falls back to
    // the full size.
    if (visible.isValid()) {
        d.visiblePosition = visible.topLeft();
        d.visibleSize = visible.size();
    }
    return d;
}
} // namespace

QList<DisplayInfo> Displays::all()
{
    QList<DisplayInfo> out;
    for (const QScreen *screen : QGuiApplication::screens())
        out << fromScreen(screen);
    return out;
}

DisplayInfo Displays::primary() { return fromScreen(QGuiApplication::primaryScreen()); }

QPoint Displays::cursorPosition() { return QCursor::pos(); }
