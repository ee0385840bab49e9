#pragma once

#include "platform/http/http_error.h"
#include "platform/http/http_headers.h"
#include "platform/http/http_interceptor.h"
#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <QCoroTask>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

struct HttpClientOptions {
    // Relative paths are joined to this: base "https://h/x" + "/api/v1/a"
    // gives "https://h/x/api/v1/a" (exactly one "/" between the two).
    QUrl baseUrl;
    HttpHeaders headers;      // default headers of every request
    int connectTimeoutMs = 0; // 0 = none, for all three
    int sendTimeoutMs = 0;
    int receiveTimeoutMs = 0;
    // Default route of this client's requests (a request may override it).
    bool direct = false;
    std::optional<QNetworkProxy> proxy;
};

// (received bytes, total bytes or -1 when unknown)
using HttpProgressFn = std::function<void(qint64, qint64)>;

// HTTP client over QNetworkAccessManager and QCoro, with an interceptor
// chain. Every call resolves to a reply with a status in 200..299 or throws
// HttpError. Runs on the thread that made it (the UI thread).
//
// The client's internals are shared with the calls in flight: destroying an
// HttpClient does not cut off its running calls, and a call never touches
// the HttpClient object after it started. Copies share state as well.
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = default;
    HttpClient &operator=(const HttpClient &) = default;

    const HttpClientOptions &options() const;

    // Appended to the chain; see HttpInterceptor for the order.
    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);

    QCoro::Task<HttpResponse> get(QString path, QUrlQuery query = {}, QVariantMap extra = {});
    QCoro::Task<HttpResponse> post(QString path, nlohmann::ordered_json body, QUrlQuery query = {},
                                   QVariantMap extra = {});
    // Full control; request.method/path/query/headers/body/... as filled in.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Streams the reply body to filePath as it arrives (file created or
    // truncated; the caller handles temporary names and renaming). progress
    // gets (received, total or -1). The returned reply has an empty body.
    // On failure the file may hold a partial body; a reply with a status
    // outside 200..299 is not written to the file, its body comes with the
    // HttpError instead. `options` supplies method, headers, route,
    // time-outs, cancel token, metadata; its path is replaced by `url`.
    QCoro::Task<HttpResponse> download(QString url, QString filePath, HttpProgressFn progress = {},
                                       HttpRequest options = {});

    // Like send(), but a 2xx reply body is handed to onData piece by piece
    // as it arrives (decoded) instead of being kept; for long-lived streams.
    // The call ends when the server ends the reply; cancel it through
    // request.cancelToken. Non-2xx replies fail as with send().
    QCoro::Task<HttpResponse> stream(HttpRequest request, std::function<void(const QByteArray &)> onData);

    // Shared internals (defined in the .cpp; public only so the call
    // coroutines there can hold them).
    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
