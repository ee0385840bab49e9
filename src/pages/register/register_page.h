#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AuthField;
class BusyButton;
class Container;
class EmailCodeButton;
class QPushButton;

// Creates an account with an e-mail code, then signs it in; the router then
// replaces the sign-in screen, and this one with it, by the main window.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPage(QWidget *parent = nullptr, Container *container = nullptr);

    AuthField *emailField() const { return m_email; }
    AuthField *codeField() const { return m_code; }
    AuthField *passwordField() const { return m_password; }
    AuthField *inviteField() const { return m_invite; }
    EmailCodeButton *codeButton() const { return m_codeButton; }
    BusyButton *registerButton() const { return m_register; }

private:
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _register();

    Container *m_container;
    AuthField *m_email;
    AuthField *m_code;
    AuthField *m_password;
    AuthField *m_invite;
    EmailCodeButton *m_codeButton;
    BusyButton *m_register;
};
