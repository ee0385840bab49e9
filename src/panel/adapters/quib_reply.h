#pragma once

#include "platform/errors/exception_text.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_error.h"
#include "platform/json/json.h"
#include "platform/json/yaml.h"

#include <exception>

// Shared by the adapter's operation files: a reply read with `read` turns a
// field of the wrong kind into a PanelException with a clear message instead
// of letting a JSON library error escape.
template <typename Fn> auto readPanelReply(Fn &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const PanelException &) {
        throw;
    } catch (const JsonError &e) {
        throw PanelException(QStringLiteral("面板响应格式错误: ") + exceptionText(e));
    } catch (const nlohmann::json::exception &e) {
        throw PanelException(QStringLiteral("面板响应格式错误: ") + exceptionText(e));
    }
}
