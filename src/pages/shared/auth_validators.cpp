/*
 * Field rules that return the error text to show, or nothing when the text passes.
 */
#include "pages/shared/auth_validators.h"

std::optional<QString> AuthValidators::email(const QString &text)
{
    if (!text.contains(QLatin1Char('@')))
        return QStringLiteral("请输入有效邮箱");
    return std::nullopt;
}

std::optional<QString> AuthValidators::password(const QString &text)
{
    // size() counts UTF-16 code units, so a character outside the BMP counts as two.
    if (text.size() < 6)
        return QStringLiteral("密码不能少于6位");
    return std::nullopt;
}

std::optional<QString> AuthValidators::resetCode(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("请输入验证码");
    return std::nullopt;
}

bool AuthValidators::isCodeAddress(const QString &trimmed)
{
    return !trimmed.isEmpty() && trimmed.contains(QLatin1Char('@'));
}
