#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AuthField;
class BusyButton;
class Container;
class EmailCodeButton;

// Resets the password with an e-mail code; after a reset the panel accepted
// it closes, and the user signs in with the new password.
class ForgotPasswordPage : public QWidget {
    Q_OBJECT
public:
    explicit ForgotPasswordPage(QWidget *parent = nullptr, Container *container = nullptr);

    AuthField *emailField() const { return m_email; }
    AuthField *codeField() const { return m_code; }
    AuthField *passwordField() const { return m_password; }
    EmailCodeButton *codeButton() const { return m_codeButton; }
    BusyButton *resetButton() const { return m_reset; }

private:
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _resetPassword();

    Container *m_container;
    AuthField *m_email;
    AuthField *m_code;
    AuthField *m_password;
    EmailCodeButton *m_codeButton;
    BusyButton *m_reset;
};
