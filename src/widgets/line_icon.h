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
    help,
    info,
    warning,
    globe,
    cut,
    tune,
    filter,
    list,
    terminal,
    folder,
    wifi,
    apps,
    link,
    linkOff,
    close,
    chevronRight,
    chevronDown,
    chevronUp,
    add,
    download,
    upload,
    copy,
    search,
    checkCircle,
    circle,
    check,
    trash,
    router,
    flag,
    cloud,
    bell,
    wifiOff,
    campaign,
    more,
    // The profile tab, its sheets, the ticket pages and the chat page
    // (drawn in line_icon_support.cpp).
    box,
    wallet,
    receipt,
    people,
    openInBrowser,
    palette,
    translate,
    refresh,
    person,
    supportAgent,
    send,
    playCircle,
    musicNote,
    camera,
    openInNew,
    inbox,
    // The account pages: the receipt's marks and the top-up's channel.
    cancelCircle,
    schedule,
    chatBubble,
};

class LineIcon {
public:
    // The icon in `color`, `size` x `size` logical pixels at `dpr`.
    static QPixmap pixmap(LineIconKind kind, const QColor &color, int size, qreal dpr = 1.0);
    static QIcon icon(LineIconKind kind, const QColor &color, int size);
};
