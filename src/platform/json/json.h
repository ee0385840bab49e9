#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

// JSON at wire boundaries: ordered_json keeps key order and keeps integers
// and reals apart.
using Json = nlohmann::ordered_json;

// Parse failures and wrong-kind fields. Messages name the key but never carry
// the field's value (values may be secrets).
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one JSON document (UTF-8). Trailing garbage, comments, invalid UTF-8
// and nesting deeper than 512 levels are refused with a JsonError.
Json parseJson(const QByteArray &bytes);
// indent < 0: compact. Invalid UTF-8 inside strings is replaced, not thrown.
QByteArray dumpJson(const Json &value, int indent = -1);

// Conversions between a JSON string and QString (throws when not a string).
QString toQString(const Json &value);
Json toJson(const QString &text);

// Name of a value's kind for messages: "null", "boolean", "integer", "real",
// "string", "array", "object".
const char *jsonKindName(const Json &value);

// Strict typed getters over an object. The required form throws JsonError
// when obj is not an object, the key is missing, or the field has another
// kind; the Or form returns the fallback when the key is missing or null and
// still throws on another kind.
// Integers: only JSON integers (signed or unsigned that fit in int64) are
// accepted; a real is refused even when its value is integral, because the
// wire keeps the two apart and "1.0" where an integer is expected is a fault.
// Doubles: integers and reals are both accepted.
bool hasKey(const Json &obj, const char *key);
QString jsonString(const Json &obj, const char *key);
QString jsonStringOr(const Json &obj, const char *key, const QString &fallback = {});
std::int64_t jsonInt(const Json &obj, const char *key);
std::int64_t jsonIntOr(const Json &obj, const char *key, std::int64_t fallback);
double jsonDouble(const Json &obj, const char *key);
double jsonDoubleOr(const Json &obj, const char *key, double fallback);
bool jsonBool(const Json &obj, const char *key);
bool jsonBoolOr(const Json &obj, const char *key, bool fallback);
// Return a reference into obj; the Or forms return a reference to a shared
// empty array/object when the key is missing or null.
const Json &jsonArray(const Json &obj, const char *key);
const Json &jsonArrayOr(const Json &obj, const char *key);
const Json &jsonObject(const Json &obj, const char *key);
const Json &jsonObjectOr(const Json &obj, const char *key);
// An array of strings (every element must be a string).
QStringList jsonStringList(const Json &obj, const char *key);
QStringList jsonStringListOr(const Json &obj, const char *key);
