#pragma once

#include <QList>
#include <QPoint>
#include <QSize>

#include <optional>

// One display as the window manager sees it, in logical pixels. The visible
// area leaves out task bars and docks; a platform may not report it.
struct DisplayInfo {
    QPoint position;
    QSize size;
    std::optional<QPoint> visiblePosition;
    std::optional<QSize> visibleSize;

    bool operator==(const DisplayInfo &) const = default;
};

class Displays {
public:
    static QList<DisplayInfo> all();
    static DisplayInfo primary();
    static QPoint cursorPosition();
};
