#pragma once

#include "platform/json/json.h"

#include <QString>

#include <optional>

// Lenient readers for loosely typed outside documents (panel server entries,
// subscription fields), where one field may come as a number or as its text.
// They never throw; a value they cannot read is none.

// None for null, a string as it is, any other value its compact JSON text.
std::optional<QString> lenientText(const Json &value);

// Integers as they are, texts holding an integer parsed (surrounding spaces
// allowed), anything else none. A value outside qint64 (an unsigned past
// INT64_MAX, a text too long) is none, never wrapped.
std::optional<qint64> lenientInteger(const Json &value);
