/*
 * Turns a failure into text: what() read as UTF-8, or "未知错误" when the pointer is null or holds
 * something other than a std::exception.
 */
#include "platform/errors/exception_text.h"

QString exceptionText(const std::exception &error) { return QString::fromUtf8(error.what()); }

QString exceptionText(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("未知错误");
    // Rethrowing is how the type held by an exception_ptr is inspected; the catch clauses pick the
    // text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return exceptionText(e);
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}
