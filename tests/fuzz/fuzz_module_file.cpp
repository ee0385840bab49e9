// A rule module file from the modules folder, as the engine reads it: the
// module and each rule turned into a sing-box route rule. A file may be
// refused (with the reader's error), never crash; a rule that is kept names
// the direct or the proxy outbound, or is rejected, with one validated value.

#include "quiet_messages.h"
#include "services/module_manager.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    dropQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    SgModule module;
    try {
        module = ModuleManager::parseFile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const JsonError &) {
        return 0;
    } catch (const Json::exception &) {
        return 0;
    }
    for (const ModuleRule &rule : ModuleManager::enabledRules({module})) {
        const std::optional<Json> singbox = rule.toSingboxRule();
        if (!singbox)
            continue;
        // Either sent to one of the two outbounds or rejected, and one value.
        const bool dropped = singbox->contains("method");
        if (dropped && singbox->at("method") != "drop")
            std::abort();
        if (singbox->contains("action")) {
            if (singbox->contains("outbound") || singbox->at("action") != "reject")
                std::abort();
        } else {
            const std::string outbound = singbox->at("outbound").get<std::string>();
            if (outbound != "direct" && outbound != "proxy")
                std::abort();
        }
        if (singbox->size() != (dropped ? 3u : 2u))
            std::abort();
        for (const auto &[key, values] : singbox->items()) {
            if (key == "outbound" || key == "action" || key == "method")
                continue;
            if (!values.is_array() || values.size() != 1 || values[0].get<std::string>().empty())
                std::abort();
        }
    }
    return 0;
}
