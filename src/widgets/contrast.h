#pragma once

#include <QColor>

// Text against its background, as WCAG 2 measures it.
struct Contrast {
    // The contrast ratio of two colours (1 to 21), of their opaque forms.
    static double ratio(const QColor &a, const QColor &b);
    // `top` drawn over the opaque `below`.
    static QColor over(const QColor &top, const QColor &below);
    // `text` with its hue and saturation, its lightness moved away from
    // `background` just far enough to read at `target` against it (or as far
    // as it goes); unchanged when it reads already. For the fixed status and
    // accent colours, whose light shades do not read on a light surface.
    static QColor readableOn(const QColor &text, const QColor &background, double target = 4.5);
};
