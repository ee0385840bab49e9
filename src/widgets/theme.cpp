/*
 * Keeps the chosen mode and its resolved brightness in file-level state, and pushes the matching
 * palette, UI font and application style sheet into QApplication. apply() records the platform
 * palette on its first call, before replacing it, so every later system-mode resolution reads the
 * desktop's colours rather than the program's own. When animating a real light/dark flip, it first
 * lays a fading snapshot over each visible top-level window and then installs the new look beneath
 * it. mode(), isDark() and scheme() only report what the last apply() resolved.
 */
#include "widgets/theme.h"

#include "platform/gui/theme/platform_fonts.h"
#include "platform/gui/theme/system_theme.h"

#include <QApplication>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleFactory>
#include <optional>

namespace {
ThemeMode s_mode = ThemeMode::system;
bool s_dark = false;
bool s_applied = false;
std::optional<QPalette> s_platformPalette; // as the platform gave it, before ours

// A picture of the window as it looked, laid over it and faded away.
void fadeFromCurrentLook(QWidget *window)
{
    auto *cover = new QLabel(window);
    cover->setObjectName(QStringLiteral("_themeFade"));
    // Grabbed before apply() sets the new palette, so the picture shows the old look.
    cover->setPixmap(window->grab());
    cover->setGeometry(window->rect());
    // Mouse events pass through to the window while the picture fades.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *effect = new QGraphicsOpacityEffect(cover);
    cover->setGraphicsEffect(effect);
    cover->show();
    cover->raise();
    // The animation deletes itself when it stops, and its finished signal schedules the cover's
    // deletion, so both go once the fade ends.
    auto *animation = new QPropertyAnimation(effect, "opacity", cover);
    animation->setDuration(Theme::kChangeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QAbstractAnimation::finished, cover, &QObject::deleteLater);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void Theme::apply(ThemeMode mode, bool animate)
{
    // Only the first call captures it: afterwards QApplication::palette() is the program's own
    // palette and no longer tells the desktop's choice.
    if (!s_platformPalette)
        s_platformPalette = QApplication::palette();
    const bool wasDark = s_dark;
    s_mode = mode;
    s_dark = resolvesToDark(mode);
    // No fade on the first apply, nor when the new mode resolves to the same brightness, e.g.
    // system to dark on a dark desktop.
    if (animate && s_applied && wasDark != s_dark) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // A hidden or empty window has nothing to grab.
            if (window->isVisible() && !window->size().isEmpty())
                fadeFromCurrentLook(window);
        }
    }
    s_applied = true;
    const ColorScheme &cs = ColorScheme::forBrightness(s_dark);

    // Native styles (the Windows one above all) draw many controls in the
    // system's colours and ignore the palette; Fusion follows it everywhere.
    static bool fusionSet = false;
    if (!fusionSet) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        fusionSet = true;
    }
    // Only the family is replaced; the application font's size and other attributes carry over.
    QFont font = QApplication::font();
    font.setFamily(PlatformFonts::uiFamily());
    QApplication::setFont(font);
    QApplication::setPalette(paletteFor(cs));
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(styleSheetFor(cs));
}

ThemeMode Theme::mode() { return s_mode; }

bool Theme::isDark() { return s_dark; }

const ColorScheme &Theme::scheme() { return ColorScheme::forBrightness(s_dark); }

bool Theme::resolvesToDark(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::dark: return true;
    case ThemeMode::light: return false;
    case ThemeMode::system: break;
    }
    // Before apply() has captured the platform palette, the live one still is the platform's.
    return SystemTheme::prefersDark(s_platformPalette.value_or(QApplication::palette()));
}

QPalette Theme::paletteFor(const ColorScheme &cs)
{
    QPalette p;
    p.setColor(QPalette::Window, cs.background);
    p.setColor(QPalette::WindowText, cs.onBackground);
    p.setColor(QPalette::Base, cs.surface);
    p.setColor(QPalette::AlternateBase, cs.surfaceVariant);
    p.setColor(QPalette::Text, cs.onSurface);
    p.setColor(QPalette::PlaceholderText, cs.onSurfaceVariant);
    p.setColor(QPalette::Button, cs.surfaceVariant);
    p.setColor(QPalette::ButtonText, cs.onSurfaceVariant);
    p.setColor(QPalette::BrightText, cs.error);
    p.setColor(QPalette::Highlight, cs.primary);
    p.setColor(QPalette::HighlightedText, cs.onPrimary);
    p.setColor(QPalette::Link, cs.primary);
    p.setColor(QPalette::LinkVisited, cs.tertiary);
    p.setColor(QPalette::ToolTipBase, cs.inverseSurface);
    p.setColor(QPalette::ToolTipText, cs.onInverseSurface);
    p.setColor(QPalette::Light, cs.surface.lighter(120));
    p.setColor(QPalette::Midlight, cs.outlineVariant);
    p.setColor(QPalette::Mid, cs.outline);
    p.setColor(QPalette::Dark, cs.outline.darker(130));
    p.setColor(QPalette::Shadow, cs.shadow);
    // Disabled text in the three text roles is surface text at 38% opacity; every role set above
    // applies to all colour groups.
    QColor disabledText = cs.onSurface;
    disabledText.setAlphaF(0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QString Theme::styleSheetFor(const ColorScheme &cs)
{
    // No scrollbar is ever drawn: lists still scroll by wheel, touch and keys.
    return QStringLiteral("QScrollBar:vertical { width: 0px; }"
                          "QScrollBar:horizontal { height: 0px; }"
                          "QToolTip { color: %1; background-color: %2; border: none; padding: 4px 8px; }"
                          "QMenu { background-color: %3; color: %4; border: 1px solid %5; padding: 4px; }"
                          "QMenu::item:selected { background-color: %6; color: %7; }")
        .arg(cs.onInverseSurface.name(), cs.inverseSurface.name(), cs.surface.name(), cs.onSurface.name(),
             cs.outlineVariant.name(), cs.secondaryContainer.name(), cs.onSecondaryContainer.name());
}
