#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AuthField;
class BusyButton;
class Container;
class QPushButton;

// The sign-in screen the router shows without a valid login. It never
// navigates after a sign-in: the router replaces it once the login state
// reports a signed-in user.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    // `container` defaults to the application's.
    explicit LoginPage(QWidget *parent = nullptr, Container *container = nullptr);

    AuthField *emailField() const { return m_email; }
    AuthField *passwordField() const { return m_password; }
    BusyButton *loginButton() const { return m_login; }
    QPushButton *forgotButton() const { return m_forgot; }
    QPushButton *registerButton() const { return m_register; }

private:
    QCoro::Task<void> _login();

    Container *m_container;
    AuthField *m_email;
    AuthField *m_password;
    BusyButton *m_login;
    QPushButton *m_forgot;
    QPushButton *m_register;
};
