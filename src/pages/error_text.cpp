/*
 * Turns the exception from a failed panel call into the text a screen shows. Each for* method
 * rethrows the exception_ptr so that its catch clauses can branch on the exception's type. An
 * HttpError first tries one or two fields of a JSON-object reply body (replyField). If those are
 * missing, it gets a fixed text for some transport kinds, or "网络错误：" plus detailOf. Any other
 * exception goes through exceptionText and loses one "Exception: ". The screens differ in which
 * reply fields they read, which kinds get their own text, and whether they strip only a leading
 * "Exception: " or the first one anywhere.
 */
#include "pages/error_text.h"

#include "platform/errors/exception_text.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_error.h"

#include <nlohmann/json.hpp>

namespace {

// The prefix both strip helpers cut out; its size, 11 characters, is how many characters they
// remove.
const QString kException = QStringLiteral("Exception: ");

// A JSON value as text: strings as they are, anything else in its JSON form.
QString jsonText(const nlohmann::ordered_json &value)
{
    // A string value comes back without JSON quotes. Any other value, such as the number 3 or an
    // object, comes back as its dump() text ("3", or compact JSON for an object).
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The reply body's `key` when the body is a JSON object holding it with a
// non-null value.
std::optional<QString> replyField(const HttpError &error, const char *key)
{
    // Without an attached reply there is no body to read, so the caller moves on to its kind-based
    // texts.
    if (!error.response())
        return std::nullopt;
    const auto body = error.response()->jsonBody();
    // A body that is not JSON, or is JSON but not an object (an array, say), yields nothing rather
    // than being searched.
    if (!body || !body->is_object())
        return std::nullopt;
    const auto it = body->find(key);
    // A missing key and an explicit null both count as absent, so the caller falls through to its
    // next choice. A value such as false or 0 still counts and reads "false" or "0".
    if (it == body->end() || it->is_null())
        return std::nullopt;
    return jsonText(*it);
}

// What follows "网络错误：". A transport error without a message names its kind.
QString detailOf(const HttpError &error)
{
    // An empty message is treated like a missing one, so the text never ends in a bare "网络错误：".
    if (error.message() && !error.message()->isEmpty())
        return *error.message();
    return httpErrorKindName(error.kind());
}

} // namespace

QString ErrorText::withoutLeadingException(const QString &text)
{
    // Strips only at position 0. "Exception: bad" becomes "bad", while "Error: Exception: bad" is
    // returned unchanged.
    return text.startsWith(kException) ? text.mid(kException.size()) : text;
}

QString ErrorText::withoutFirstException(const QString &text)
{
    QString out = text;
    // Strips the first occurrence wherever it is: "Error: Exception: bad" becomes "Error: bad".
    // Any later occurrence stays.
    const qsizetype at = out.indexOf(kException);
    if (at >= 0)
        out.remove(at, kException.size());
    return out;
}

QString ErrorText::plain(std::exception_ptr error) { return withoutFirstException(exceptionText(error)); }

QString ErrorText::forSignIn(std::exception_ptr error)
{
    try {
        // Rethrowing is how the catch clauses below choose a branch by the exception's dynamic
        // type.
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        // The sign-in screen prefers the reply's `msg` and reads `message` only when `msg` is
        // absent or null.
        if (auto msg = replyField(e, "msg"))
            return *msg;
        if (auto message = replyField(e, "message"))
            return *message;
        // SendTimeout has no case here, so it lands in default and reads "网络错误：" with its detail.
        switch (e.kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::ReceiveTimeout: return QStringLiteral("连接超时，请检查网络");
        case HttpErrorKind::ConnectionError: return QStringLiteral("无法连接到服务器，请检查网络");
        default: return QStringLiteral("网络错误：") + detailOf(e);
        }
    } catch (...) {
        // Non-HTTP failures lose only a leading "Exception: ".
        return withoutLeadingException(exceptionText(std::current_exception()));
    }
}

QString ErrorText::forAccountForm(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        if (auto message = replyField(e, "message"))
            return *message;
        if (e.kind() == HttpErrorKind::ConnectionError)
            return QStringLiteral("无法连接到服务器");
        return QStringLiteral("网络错误：") + detailOf(e);
    } catch (...) {
        return withoutLeadingException(exceptionText(std::current_exception()));
    }
}

QString ErrorText::forProfile(std::exception_ptr error)
{
    try {
        // The UnsupportedOperationException clause sits before catch (...), so that type gets its
        // own prefix instead of exceptionText.
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        if (auto message = replyField(e, "message"))
            return *message;
        return QStringLiteral("网络错误：") + detailOf(e);
    } catch (const UnsupportedOperationException &e) {
        return QStringLiteral("Unsupported operation: ") + e.message();
    } catch (...) {
        // Unlike the other screens, the text is returned whole; a leading "Exception: " stays.
        return exceptionText(std::current_exception());
    }
}

QString ErrorText::forStore(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        if (auto message = replyField(e, "message"))
            return *message;
        switch (e.kind()) {
        case HttpErrorKind::ConnectionError: return QStringLiteral("无法连接到服务器");
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::ReceiveTimeout: return QStringLiteral("连接超时，请检查网络");
        default: return QStringLiteral("网络错误：") + detailOf(e);
        }
    } catch (...) {
        // The store screens strip the first "Exception: " anywhere, not only a leading one.
        return withoutFirstException(exceptionText(std::current_exception()));
    }
}

QString ErrorText::forOrders(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        if (auto message = replyField(e, "message"))
            return *message;
        if (e.kind() == HttpErrorKind::ConnectionError)
            return QStringLiteral("无法连接到服务器");
        // Time-outs and every other transport kind share this text with no detail appended.
        return QStringLiteral("网络错误");
    } catch (...) {
        return withoutFirstException(exceptionText(std::current_exception()));
    }
}
