#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// Small outlined icons drawn with the painter, so they look the same on every
// machine whatever fonts it carries.
enum class LineIconKind {
    mail,
    lock,
    eye,
    eyeOff,
    verified,
    gift,
    lockReset,
    headset,
    shield,
    bolt,
    hub,
    devices,
    close,
    bell,
    wifiOff,
    campaign,
};

class LineIcon {
public:
    // The icon in `color`, `size` x `size` logical pixels at `dpr`.
    static QPixmap pixmap(LineIconKind kind, const QColor &color, int size, qreal dpr = 1.0);
    static QIcon icon(LineIconKind kind, const QColor &color, int size);
};
