#pragma once

#include <QString>

#include <optional>

// The field checks of the sign-in, registration and password reset forms. Each
// gets the field's raw, untrimmed text and gives the error text, or nothing
// when the text passes.
class AuthValidators {
public:
    // Fails without an "@" (so an empty field fails).
    static std::optional<QString> email(const QString &text);
    // Fails below 6 characters.
    static std::optional<QString> password(const QString &text);
    // The reset code: fails only when empty (blanks pass).
    static std::optional<QString> resetCode(const QString &text);
    // The e-mail the code buttons accept: trimmed, not empty, with an "@".
    static bool isCodeAddress(const QString &trimmed);
};
