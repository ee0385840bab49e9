#pragma once

#include "widgets/color_scheme.h"

#include <QString>

#include <functional>

class QObject;
class QWidget;

// The one hook through which screens follow a change of the theme.
//
// Widgets that paint themselves read Theme::scheme() at paint time and
// repaint on the ApplicationPaletteChange event of Theme::apply(). Everything
// else that takes a colour of the scheme (a style sheet, an icon drawn in a
// colour, a part built in the theme's colours) registers here instead of
// fixing the colour when it is built: Theme::apply() runs every registered
// restyle after the scheme, the palette and the program's style rules are in
// place, so a live switch leaves each screen as a fresh build in the new
// theme would be.
//
//     Themed::styleSheet(label, [](const ColorScheme &cs) {
//         return QStringLiteral("color: %1;").arg(cs.onSurfaceVariant.name());
//     });
//     Themed::follow(this, [this] { m_bell->setIcon(bellIcon(Theme::scheme().onSurface)); });
class Themed {
public:
    // Runs `restyle` now and after every later Theme::apply(), for as long
    // as `owner` lives.
    static void follow(QObject *owner, std::function<void()> restyle);
    // Only after every later Theme::apply(), not now (for a part that is
    // built in the theme of the moment and rebuilds itself on a change).
    static void onChange(QObject *owner, std::function<void()> restyle);
    // Sets `widget`'s style sheet from the current scheme now and again after
    // every Theme::apply(). A later call for the same widget replaces the
    // earlier one (a look that changes with the widget's state registers
    // anew); a style sheet set directly is replaced at the next change.
    static void styleSheet(QWidget *widget, std::function<QString(const ColorScheme &)> sheet);

    // Called by Theme::apply() once the new theme is in place.
    static void applied();
};
