#pragma once

#include "platform/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>

// Readers for the panel's loosely typed values, shared by the account and
// store records.

// Money arrives as yuan, either as a decimal text or as a JSON number. The
// value is converted to fen from its decimal text (never through a binary
// double, so "1.005" gives 101) with ties rounded away from zero. Text that is
// not a number gives none.
std::optional<std::int64_t> fenFromYuanText(const QString &text);
// Any JSON value: its text form is read as above; missing, null or unreadable
// gives 0.
std::int64_t fenFromYuanValue(const Json &value);

// Panel dates are ISO 8601 texts (date and time may be separated by a blank;
// no zone means local time). None, an empty text or a text that does not
// parse gives none; otherwise whole seconds since the Unix epoch.
std::optional<std::int64_t> panelDateSeconds(const std::optional<QString> &text);

// Optional strict readers: missing or null gives none, another kind throws.
std::optional<std::int64_t> optionalInt(const Json &obj, const char *key);
std::optional<QString> optionalString(const Json &obj, const char *key);
