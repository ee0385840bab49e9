#pragma once

#include "widgets/line_icon.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

// One input of the sign-in, registration and reset forms: a leading icon, the
// text, an optional eye button for passwords, and the validator's text under
// it. The form checks only when its button is pressed, never while typing.
class AuthField : public QWidget {
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString &)>;
    // Height of the input box (without the error text under it); the code
    // button beside a field takes the same.
    static constexpr int kBoxHeight = 48;

    AuthField(LineIconKind icon, const QString &hint, QWidget *parent = nullptr);
    // The e-mail and password inputs every account form has, checked by the
    // forms' shared rules.
    static AuthField *emailField(const QString &hint, QWidget *parent);
    static AuthField *passwordField(const QString &hint, QWidget *parent);

    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Hides the text, with the eye button that shows it again.
    void makePassword();
    void setDigitsHint();
    void setEmailHint();

    QString text() const;
    void setText(const QString &text);
    QLineEdit *edit() const { return m_edit; }
    QToolButton *eyeButton() const { return m_eye; }
    bool obscured() const { return m_obscured; }
    // The shown validator text, empty when none.
    QString errorText() const;

    // Runs the validator and shows its text; true when the field passes.
    bool validate();

private:
    void applyObscure();

    QLineEdit *m_edit;
    QLabel *m_error;
    QToolButton *m_eye = nullptr;
    Validator m_validator;
    bool m_obscured = false;
};
