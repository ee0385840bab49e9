// The remote configuration file as the client reads it at every start: the
// body as it came from a mirror, and the input as the decrypted document
// (encrypted with the build's key the way the service does), through
// decryption, JSON, the signature's canonical form and the merge of `data`.
// A file may be refused; it never crashes, and the canonical form of any
// document reads back as the same document.

#include "config/build_settings.h"
#include "config/remote_config.h"
#include "platform/crypto/crypto.h"
#include "platform/errors/panel_exception.h"
#include "quiet_messages.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

template <typename Fn> void refusedOrDone(Fn &&fn)
{
    try {
        fn();
    } catch (const PanelException &) {
    } catch (const JsonError &) {
    } catch (const CryptoError &) {
    } catch (const Json::exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    dropQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BuildSettings &settings = BuildSettings::compiled();
    const RemoteConfig checker(settings);

    // The body as it came.
    refusedOrDone([&] { checker._decodeFile(bytes); });

    // The input as the decrypted file: a signature check that fails.
    const QByteArray nonce = QByteArray("nonce-012345");
    const auto sealed = Crypto::aesGcmEncrypt(RemoteConfig::_hexToBytes(settings.configKey), nonce, bytes);
    const QByteArray file = nonce + sealed.first + sealed.second;
    refusedOrDone([&] { checker._decodeFile(file); });

    // The input's `data`, as if its signature held: merged into the built-in
    // values; its canonical text reads back as the same value.
    refusedOrDone([&] {
        const Json document = parseJson(bytes);
        const Json &value = document.is_object() && document.contains("data") ? document.at("data") : document;
        const QString canonical = RemoteConfig::_canonicalJson(value);
        // (Key order aside: the canonical form sorts the keys.)
        const auto again = nlohmann::json::parse(canonical.toStdString(), nullptr, false);
        if (again.is_discarded()) {
            if (!canonical.contains(QLatin1String("Infinity")) && !canonical.contains(QLatin1String("NaN")))
                std::abort();
        } else if (again != nlohmann::json::parse(value.dump())) {
            std::abort();
        }
        RemoteConfig merged(settings);
        merged._parseData(value);
    });
    return 0;
}
