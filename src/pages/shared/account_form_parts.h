#pragma once

#include <QString>

#include <QCoro/QCoroTask>

class AuthField;
class Container;
class EmailCodeButton;
class QPushButton;
class QWidget;

// Pieces the registration and reset screens share.
class AccountFormParts {
public:
    // The round outlined back button at the left; closes the screen.
    static QPushButton *backButton(QWidget *screen);
    // The code field with the code button beside it, as one row.
    static QWidget *codeRow(AuthField *field, EmailCodeButton *button, QWidget *parent);
    // A centred "question" + text-button row that closes the screen.
    static QWidget *returnRow(const QString &question, QWidget *screen);
    // Asks the panel for an e-mail code (for the address typed, trimmed) and
    // runs the button's countdown; nothing while a request or countdown runs.
    // Both code screens differ only in the request's purpose and the sent text.
    static QCoro::Task<void> sendCode(QWidget *screen, EmailCodeButton *button, Container *container, QString emailText,
                                      bool isForget, QString sentText);
    // Pops the screen off its page stack.
    static void close(QWidget *screen);
};
