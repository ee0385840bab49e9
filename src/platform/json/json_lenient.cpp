/*
 * Readers that turn loosely typed JSON values into text or an integer, returning none instead of
 * throwing.
 */
#include "platform/json/json_lenient.h"

#include <limits>

std::optional<QString> lenientText(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

std::optional<qint64> lenientInteger(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_string()) {
        bool ok = false;
        // The text is trimmed first, so " 42 " gives 42; toLongLong sets ok false for "4.2", "" or
        // a number past qint64, and all of those fall through to none.
        const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}
