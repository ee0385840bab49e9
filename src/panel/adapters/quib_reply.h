#pragma once

#include "panel/panel_exception.h"
#include "platform/http/http_error.h"
#include "platform/json/json.h"
#include "platform/json/yaml.h"

#include <exception>

// Shared by the adapter's operation files: a reply read with `read` turns a
// field of the wrong kind into a PanelException with a clear message instead
// of letting a JSON library error escape.
template <typename Fn>
auto readPanelReply(Fn &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const PanelException &) {
        throw;
    } catch (const JsonError &e) {
        throw PanelException(QStringLiteral("面板响应格式错误: ") + QString::fromUtf8(e.what()));
    } catch (const nlohmann::json::exception &e) {
        throw PanelException(QStringLiteral("面板响应格式错误: ") + QString::fromUtf8(e.what()));
    }
}

// The text form of a failure: "Exception: " + message for our own, the
// client's URL-free form for HTTP failures, the plain text otherwise.
inline QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PanelException &e) {
        return e.text();
    } catch (const HttpError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}
