#pragma once

#include <QString>

class AuthField;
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
    // Pops the screen off its page stack.
    static void close(QWidget *screen);
};
