// A panel reply on its way back through the middleware host, as the panel
// client's interceptors take it: the envelope {"_": "<Base64>"} decrypted
// with the IV of X-Response-Token, then the panel's logged-out check and the
// reply object. The input is the body as it came, and the plaintext inside a
// real envelope. Either the reply's JSON comes out unchanged or the call
// fails with an HTTP or panel error; nothing else escapes.

#include "config/build_settings.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "panel/middleware_interceptor.h"
#include "platform/crypto/crypto.h"
#include "platform/errors/panel_exception.h"
#include "quiet_messages.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QByteArray kIv = QByteArrayLiteral("a1b2c3d4e5f60718");
std::shared_ptr<MiddlewareInterceptor> g_middleware;

// The body after both interceptors, or none when the call failed.
std::optional<QByteArray> receive(const QByteArray &body)
{
    HttpResponse response;
    response.statusCode = 200;
    response.headers.set("X-Response", "1");
    response.headers.set("X-Response-Token", kIv);
    response.body = body;
    try {
        response = runTask(g_middleware->onResponse(response));
        response = runTask(_QuibErrorInterceptor().onResponse(response));
        QuibAdapter::_assertRet(QuibAdapter::_replyObject(response));
    } catch (const HttpError &) {
        return std::nullopt;
    } catch (const PanelException &) {
        return std::nullopt;
    }
    return response.body;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    dropQtMessages();
    static QCoreApplication app(*argc, *argv);
    g_middleware = std::make_shared<MiddlewareInterceptor>(std::make_shared<RemoteConfig>(BuildSettings::compiled()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    receive(bytes);

    const QByteArray key = BuildSettings::compiled().middlewareKey.toUtf8();
    const QString field = Crypto::base64Encode(Crypto::aesCbcEncrypt(key, kIv, bytes), true, size % 2 == 0);
    const QByteArray envelope = "{\"_\":\"" + field.toLatin1() + "\"}";
    const std::optional<QByteArray> body = receive(envelope);
    // A reply that passed is exactly the plaintext the middleware sealed.
    if (body && *body != bytes)
        std::abort();
    return 0;
}
