// The account's subscription as the client takes it in: the reply body
// decrypted (as it comes, and with the input as the plaintext, encrypted the
// way the subscription server does), the text read as a Clash document into
// servers and rule lists, and those turned into the core's configuration.
// A subscription may be refused with a clear error; it never crashes, and a
// configuration that is built holds only keys and values the core accepts.

#include "config/build_settings.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "panel/adapters/quib_reply.h"
#include "platform/crypto/crypto.h"
#include "quiet_messages.h"
#include "services/singbox_config.h"
#include "services/singbox_core.h"
#include "support/singbox_schema.h"
#include "support/singbox_start_checks.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("demo@orvex.test");
QuibAdapter *g_adapter = nullptr;

void buildConfiguration(const QList<Server> &servers, const QStringList &direct, const QStringList &proxied)
{
    ConnectRequest request;
    request.lanProxy = true;
    request.ruleSetPaths = QMap<QString, QString>{{QStringLiteral("geosite-cn"), QStringLiteral("/r/a.srs")},
                                                  {QStringLiteral("geoip-cn"), QStringLiteral("/r/b.srs")}};
    request.serviceDomains = {QStringLiteral("panel.example.com")};
    request.subscriptionDirectRules = direct;
    request.subscriptionProxyRules = proxied;
    request.userUuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
    try {
        const Json document =
            SingboxConfig::buildAutoSelectDocument(servers.mid(0, SingboxCore::maxCandidates), request);
        // Every release the client supports must take the document.
        for (SingboxRelease release : singboxReleases) {
            if (!singboxUnknownKeys(document, release).isEmpty())
                std::abort();
        }
        // ... and start with it: no node the core refuses is written.
        if (!singboxStartRefusals(document).isEmpty())
            std::abort();
        dumpJson(document);
    } catch (const SingboxConfigError &) {
    }
}

void readText(const QString &text)
{
    QList<Server> servers;
    try {
        servers = g_adapter->_parseClashProxies(text);
    } catch (const std::exception &) {
        return; // the server list refuses the subscription with this text
    }
    buildConfiguration(servers, g_adapter->subscriptionDirectRules(), g_adapter->subscriptionProxyRules());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    dropQtMessages();
    static QCoreApplication app(*argc, *argv);
    static auto config = std::make_shared<RemoteConfig>(BuildSettings::compiled());
    static QuibAdapter adapter(nullptr, QStringLiteral("https://panel.example.com"), config);
    g_adapter = &adapter;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString salt = BuildSettings::compiled().subscriptionSalt;

    // The body as it came (Base64 of IV and ciphertext, or anything else).
    try {
        QuibAdapter::_decryptSubscription(bytes, kEmail, salt);
    } catch (const PanelException &) {
    } catch (const CryptoError &) {
    }

    // The input as the subscription's plaintext.
    const QByteArray key = Crypto::hmacSha256(salt.toUtf8(), kEmail.toUtf8()).left(16);
    const QByteArray iv = QByteArray("0123456789abcdef");
    const QByteArray body = Crypto::base64Encode(iv + Crypto::aesCbcEncrypt(key, iv, bytes)).toLatin1();
    QString text;
    try {
        text = QuibAdapter::_decryptSubscription(body, kEmail, salt);
    } catch (const PanelException &) {
        return 0; // not UTF-8
    }
    // The text is the plaintext (a leading byte-order mark aside).
    if (text.toUtf8() != (bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes))
        std::abort();
    readText(text);
    return 0;
}
