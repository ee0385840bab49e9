#pragma once

#include "platform/http/http_interceptor.h"
#include "platform/json/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class RemoteConfig;

// Disguises panel requests on their way to a middleware host and decrypts
// its replies. A request to a middleware host goes to "/exn2/user/<token>",
// where the token is the AES-128-CBC encrypted panel path and query; the IV
// travels in X-Trace-Id. A reply marked "X-Response: 1" carries the real
// JSON encrypted in its `_` field. Reads the middleware list afresh at every
// request, so a list replaced by the remote configuration applies at once.
class MiddlewareInterceptor : public HttpInterceptor {
public:
    explicit MiddlewareInterceptor(std::shared_ptr<const RemoteConfig> remoteConfig);

    QCoro::Task<HttpRequest> onRequest(HttpRequest request) override;
    QCoro::Task<HttpResponse> onResponse(HttpResponse response) override;
    QCoro::Task<HttpResponse> onError(HttpError error) override;

    // Steps, public so that the envelope can be checked (and replayed by the
    // stand-in middleware) piece by piece.
    static bool isMiddlewareHost(const QUrl &url, const QStringList &middlewareDomains);
    // "/api/v1/getuserinfo?token=x" -> "/getuserinfo?token=x"
    static QString hiddenPath(const QUrl &fullUrl);
    // 16 lower-case hex digits from 8 secure random bytes.
    static QString newIv();
    // URL-safe, padded Base64 of AES-128-CBC(PKCS#7) of the hidden path.
    static QString encryptPath(const QString &hiddenPath, const QByteArray &key16, const QString &iv);
    static QString _resolveIV(const HttpResponse &response);
    // Throws PanelException / CryptoError on failure; a body that is not an
    // object or has no `_` comes back unchanged.
    static Json _decryptBody(const Json &body, const QString &iv, const QByteArray &key16);
    // The same for a `_` text: the plaintext, checked to be UTF-8 JSON (the
    // reply handler keeps these bytes as the body instead of re-serialising).
    static QByteArray _decryptText(const QString &encoded, const QString &iv, const QByteArray &key16);
    static bool isMarked(const HttpResponse &response);
    // The `_` text of a reply body, or none when the body is no envelope
    // (passed on unchanged). Throws when `_` is there but not text.
    static std::optional<QString> envelopeField(const QByteArray &body);

private:
    QByteArray key() const;

    std::shared_ptr<const RemoteConfig> m_config;
};
