/*
 * Styles a BusyButton in one of four looks. The constructor fixes the look and the optional
 * colour. applyLook builds a style sheet and a spinner colour from the scheme Theme gives at that
 * moment, and event() calls it again whenever a palette or style change reaches the button, so the
 * button follows theme changes. faceColour reads the same scheme on each call, so it reports the
 * fill for the current theme, not the one in force at construction.
 */
#include "widgets/action_button.h"

#include "widgets/theme.h"

#include <QEvent>

namespace {

// HexArgb keeps the alpha channel in the name, which the translucent disabled colours made by
// faded() depend on; the default form would drop it.
QString css(const QColor &c) { return c.name(QColor::HexArgb); }

// Takes the colour by value, so only the copy's alpha changes and the scheme's colour is left as
// it was.
QColor faded(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

} // namespace

ActionButton::ActionButton(ButtonLook look, const QString &text, QWidget *parent, std::optional<QColor> colour)
    : BusyButton(text, parent), m_look(look), m_colour(colour)
{
    setCursor(Qt::PointingHandCursor);
    if (look == ButtonLook::text)
        setFlat(true);
    // Filled buttons are at least 40 px tall, tonal and outlined ones 36 px, and text buttons have
    // no minimum, so they shrink to their padding.
    setMinimumHeight(look == ButtonLook::filled ? 40 : look == ButtonLook::text ? 0 : 36);
    // Styled once here, because event() only restyles on later palette or style changes.
    applyLook();
}

QColor ActionButton::faceColour() const
{
    const ColorScheme &cs = Theme::scheme();
    switch (m_look) {
    // Only the filled look takes its face from the caller's colour; a tonal face is always the
    // secondary container.
    case ButtonLook::filled: return m_colour.value_or(cs.primary);
    case ButtonLook::tonal: return cs.secondaryContainer;
    case ButtonLook::outlined:
    case ButtonLook::text: break;
    }
    return Qt::transparent;
}

void ActionButton::applyLook()
{
    const ColorScheme &cs = Theme::scheme();
    const QColor accent = m_colour.value_or(cs.primary);
    const QColor disabledFace = faded(cs.onSurface, 0.12);
    const QColor disabledText = faded(cs.onSurface, 0.38);
    QString sheet;
    QColor spinner;
    switch (m_look) {
    case ButtonLook::filled:
        // The hover fill is the accent made 8 percent lighter; the disabled face and text are
        // onSurface at 12 and 38 percent alpha.
        sheet =
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                           " padding: 0 20px; font-size: 14px; font-weight: 600; }"
                           "QPushButton:hover { background: %3; }"
                           "QPushButton:disabled { background: %4; color: %5; }")
                .arg(css(accent), css(cs.onPrimary), css(accent.lighter(108)), css(disabledFace), css(disabledText));
        spinner = cs.onPrimary;
        break;
    case ButtonLook::tonal:
        sheet =
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                           " padding: 0 16px; font-size: 13px; font-weight: 600; }"
                           "QPushButton:disabled { background: %3; color: %4; }")
                .arg(css(cs.secondaryContainer), css(cs.onSecondaryContainer), css(disabledFace), css(disabledText));
        spinner = cs.onSecondaryContainer;
        break;
    case ButtonLook::outlined:
        sheet = QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                               " border-radius: 18px; padding: 0 16px; font-size: 13px; }"
                               "QPushButton:disabled { color: %3; border-color: %3; }")
                    .arg(css(accent), css(m_colour ? accent : cs.outline), css(disabledText));
        spinner = accent;
        break;
    case ButtonLook::text:
        sheet = QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 6px 10px;"
                               " font-size: 14px; font-weight: 600; }"
                               "QPushButton:disabled { color: %2; }")
                    .arg(css(accent), css(disabledText));
        spinner = accent;
        break;
    }
    // setStyleSheet leads to a StyleChange event, which event() answers by calling applyLook
    // again; skipping an unchanged sheet stops that from repeating.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    // Recoloured on every call, so the spinner always matches the text colour of the current look.
    setSpinnerColor(spinner);
}

bool ActionButton::event(QEvent *event)
{
    // A theme change sets the scheme first, then the application's palette
    // and style sheet; the button hears of one of them, whichever reaches it.
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange: applyLook(); break;
    default: break;
    }
    return BusyButton::event(event);
}
