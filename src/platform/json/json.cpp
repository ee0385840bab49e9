/*
 * Wraps nlohmann's ordered JSON with parsing, dumping and strict typed field access, and reports
 * every fault as JsonError. parseJson runs a depth pre-scan, then parses, and shortens the
 * library's messages. Each getter first finds the field with _required or _optional, both of which
 * demand an object, then checks its kind and converts it with an _as helper, so messages name the
 * key but never the value.
 */
#include "platform/json/json.h"

#include <limits>
#include <string>

namespace {

std::string _keyName(const char *key) { return std::string("\"") + key + "\""; }

[[noreturn]] void _wrongKind(const char *key, const char *expected, const Json &value)
{
    // For example jsonInt(obj, "port") on {"port":"80"} ends here with: JSON field "port" must be
    // an integer, got string.
    throw JsonError("JSON field " + _keyName(key) + " must be " + expected + ", got " + jsonKindName(value));
}

void _requireObject(const Json &obj, const char *key)
{
    if (!obj.is_object())
        throw JsonError(std::string("expected a JSON object holding ") + _keyName(key) + ", got " + jsonKindName(obj));
}

// nullptr when missing or null; throws when obj is not an object.
const Json *_optional(const Json &obj, const char *key)
{
    // Checked before find so that an array or string given in place of the object is reported as
    // such rather than treated as lacking the key, which for the Or forms would silently yield the
    // fallback.
    _requireObject(obj, key);
    const auto it = obj.find(key);
    // A present null counts as missing for the Or forms; the required forms pass null on, and the
    // kind check then refuses it with "got null".
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json &_required(const Json &obj, const char *key)
{
    _requireObject(obj, key);
    const auto it = obj.find(key);
    if (it == obj.end())
        throw JsonError("JSON field " + _keyName(key) + " is missing");
    return *it;
}

QString _asString(const Json &v, const char *key)
{
    if (!v.is_string())
        _wrongKind(key, "a string", v);
    const auto &s = v.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::int64_t _asInt(const Json &v, const char *key)
{
    // Non-negative integers that the parser stored as unsigned arrive here; 9223372036854775808,
    // one past INT64_MAX, is refused rather than wrapped to a negative number.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonError("JSON field " + _keyName(key) + " is out of the integer range");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    // Reals, including integral ones such as 1.0, fall through to the wrong-kind error; _wrongKind
    // never returns, so nothing follows it.
    _wrongKind(key, "an integer", v);
}

double _asDouble(const Json &v, const char *key)
{
    if (!v.is_number())
        _wrongKind(key, "a number", v);
    return v.get<double>();
}

bool _asBool(const Json &v, const char *key)
{
    if (!v.is_boolean())
        _wrongKind(key, "a boolean", v);
    return v.get<bool>();
}

QStringList _asStringList(const Json &v, const char *key)
{
    if (!v.is_array())
        _wrongKind(key, "an array", v);
    QStringList out;
    out.reserve(static_cast<qsizetype>(v.size()));
    for (const Json &e : v) {
        if (!e.is_string())
            throw JsonError("JSON field " + _keyName(key) + " must hold only strings, got " + jsonKindName(e));
        out.append(toQString(e));
    }
    return out;
}

const Json &_emptyArray()
{
    // Function-local statics built once, so the Or forms can return a reference that outlives the
    // call when the field is absent.
    static const Json a = Json::array();
    return a;
}

const Json &_emptyObject()
{
    static const Json o = Json::object();
    return o;
}

// Parsing itself does not recurse, but dumping and most consumers do: a
// document nested deeper than any real reply is refused up front.
constexpr int _maxDepth = 512;

// Counts brackets outside string literals, tracking backslash escapes so that an escaped quote
// does not end a string. Only openings are checked against the limit; closings just decrement, and
// unbalanced input is left for the parser to reject. For example 513 '[' in a row throw before
// parsing starts, while "[[[" inside a string counts nothing.
void _checkDepth(const QByteArray &bytes)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > _maxDepth)
                throw JsonError("JSON nesting too deep (more than " + std::to_string(_maxDepth) + " levels)");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

} // namespace

Json parseJson(const QByteArray &bytes)
{
    _checkDepth(bytes);
    try {
        return Json::parse(bytes.cbegin(), bytes.cend());
    } catch (const Json::exception &e) {
        // A syntax error, or a number too large for a double (1e999, which
        // the library reports as out of range). Drop the library's
        // "[json.exception.parse_error.101] " tag.
        std::string what = e.what();
        if (const auto p = what.find("] "); what.rfind("[json.exception", 0) == 0 && p != std::string::npos)
            what.erase(0, p + 2);
        throw JsonError(what);
    }
}

QByteArray dumpJson(const Json &value, int indent)
{
    // False keeps non-ASCII characters unescaped, and the replace handler substitutes invalid
    // UTF-8 inside strings instead of throwing.
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString toQString(const Json &value)
{
    if (!value.is_string())
        throw JsonError(std::string("expected a JSON string, got ") + jsonKindName(value));
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Json toJson(const QString &text) { return Json(text.toStdString()); }

const char *jsonKindName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "real";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::binary: return "binary";
    // Discarded values come only from parse callbacks, which parseJson does not pass; they and any
    // unlisted type report "invalid".
    case Json::value_t::discarded: break;
    }
    return "invalid";
}

bool hasKey(const Json &obj, const char *key) { return obj.is_object() && obj.contains(key); }

QString jsonString(const Json &obj, const char *key) { return _asString(_required(obj, key), key); }

QString jsonStringOr(const Json &obj, const char *key, const QString &fallback)
{
    const Json *v = _optional(obj, key);
    return v ? _asString(*v, key) : fallback;
}

std::int64_t jsonInt(const Json &obj, const char *key) { return _asInt(_required(obj, key), key); }

std::int64_t jsonIntOr(const Json &obj, const char *key, std::int64_t fallback)
{
    const Json *v = _optional(obj, key);
    return v ? _asInt(*v, key) : fallback;
}

double jsonDouble(const Json &obj, const char *key) { return _asDouble(_required(obj, key), key); }

double jsonDoubleOr(const Json &obj, const char *key, double fallback)
{
    const Json *v = _optional(obj, key);
    return v ? _asDouble(*v, key) : fallback;
}

bool jsonBool(const Json &obj, const char *key) { return _asBool(_required(obj, key), key); }

bool jsonBoolOr(const Json &obj, const char *key, bool fallback)
{
    const Json *v = _optional(obj, key);
    return v ? _asBool(*v, key) : fallback;
}

const Json &jsonArray(const Json &obj, const char *key)
{
    const Json &v = _required(obj, key);
    if (!v.is_array())
        _wrongKind(key, "an array", v);
    return v;
}

// The returned reference points either into obj or at the shared static, so it stays valid as long
// as obj does.
const Json &jsonArrayOr(const Json &obj, const char *key)
{
    const Json *v = _optional(obj, key);
    if (!v)
        return _emptyArray();
    if (!v->is_array())
        _wrongKind(key, "an array", *v);
    return *v;
}

const Json &jsonObject(const Json &obj, const char *key)
{
    const Json &v = _required(obj, key);
    if (!v.is_object())
        _wrongKind(key, "an object", v);
    return v;
}

const Json &jsonObjectOr(const Json &obj, const char *key)
{
    const Json *v = _optional(obj, key);
    if (!v)
        return _emptyObject();
    if (!v->is_object())
        _wrongKind(key, "an object", *v);
    return *v;
}

QStringList jsonStringList(const Json &obj, const char *key) { return _asStringList(_required(obj, key), key); }

QStringList jsonStringListOr(const Json &obj, const char *key)
{
    const Json *v = _optional(obj, key);
    return v ? _asStringList(*v, key) : QStringList{};
}
