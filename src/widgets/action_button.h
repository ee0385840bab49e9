#pragma once

#include "widgets/busy_button.h"

#include <QColor>
#include <optional>

// The app's four button looks, one style each for every screen:
// filled (the primary action: the scheme's primary colour), tonal (the
// secondary container), outlined, and text (a flat label in the primary
// colour). The style sheet belongs to the button and matches its class, not
// its object name, so a screen may name the button as it likes; it follows
// a theme change by itself.
enum class ButtonLook { filled, tonal, outlined, text };

class ActionButton : public BusyButton {
    Q_OBJECT
public:
    // `colour` replaces the primary colour (a filled button's fill, the
    // outline and text of the others).
    ActionButton(ButtonLook look, const QString &text, QWidget *parent = nullptr,
                 std::optional<QColor> colour = std::nullopt);

    ButtonLook look() const { return m_look; }
    // The colour the button's face is filled with now (transparent for the
    // outlined and text looks).
    QColor faceColour() const;

protected:
    bool event(QEvent *event) override;

private:
    void applyLook();

    ButtonLook m_look;
    std::optional<QColor> m_colour;
};
