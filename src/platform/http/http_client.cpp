/*
 * Runs each HTTP call as a coroutine. perform() fixes the interceptor chain, resolves the URL and
 * default headers, and passes the request through every onRequest hook. exchange() then sends it
 * on a network manager chosen by route and waits for the HttpTransfer to finish. Failures become
 * HttpError, which onError hooks may turn into a response, while successful replies pass through
 * the onResponse hooks. The public methods only fill an HttpRequest and a sink; every running call
 * holds Impl by shared_ptr, so managers outlive the HttpClient that started the call.
 */
#include "platform/http/http_client.h"

#include "platform/http/http_client_factory.h"
#include "platform/http/http_transfer.h"

#include <QCoroSignal>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

enum class _SinkKind { Memory, File, Callback };

// Where the transfer puts the body. The default Memory keeps it for the reply, File hands filePath
// to the transfer, and Callback hands it onData; progress is passed on whenever it is set.
struct _Sink {
    _SinkKind kind = _SinkKind::Memory;
    QString filePath;
    HttpProgressFn progress;
    std::function<void(const QByteArray &)> onData;
};

// Key of one proxy route, made from its type, host, port and user; managerFor() keeps one manager
// per distinct key.
QString proxyKey(const QNetworkProxy &proxy)
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(int(proxy.type()))
        .arg(proxy.hostName())
        .arg(proxy.port())
        .arg(proxy.user());
}

QUrl resolveUrl(const QUrl &base, const QString &path)
{
    const QUrl asUrl(path, QUrl::TolerantMode);
    // Only a path with both a scheme and "://" counts as absolute. For example, "localhost:8080/a"
    // parses with a scheme but is still joined to the base.
    if (!asUrl.scheme().isEmpty() && path.contains(QStringLiteral("://")))
        return asUrl;
    if (base.isEmpty())
        return asUrl;
    QString joined = base.toString(QUrl::FullyEncoded);
    if (joined.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/')))
        joined.chop(1);
    else if (!joined.endsWith(QLatin1Char('/')) && !path.isEmpty() && !path.startsWith(QLatin1Char('/')) &&
             !path.startsWith(QLatin1Char('?')))
        joined += QLatin1Char('/');
    return QUrl(joined + path, QUrl::TolerantMode);
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    // Qt numbers connection-level errors 1..99 and proxy errors 101..199. Content, protocol and
    // server errors (201 and up) fall through to the status handling in exchange().
    return (code >= 1 && code <= 99) || (code >= 101 && code <= 199);
}

} // namespace

struct HttpClient::Impl {
    HttpClientOptions options;
    QList<std::shared_ptr<HttpInterceptor>> interceptors;
    // The managers are children of this object, so they are destroyed with Impl, when the last
    // call or client holding it ends.
    QObject owner; // parent of the network managers
    QNetworkAccessManager *defaultManager = nullptr;
    QHash<QString, QNetworkAccessManager *> proxyManagers;

    QNetworkAccessManager *managerFor(const HttpRequest &request)
    {
        // Route precedence: the request's direct flag, then its proxy, then the client's direct
        // flag, then the client's proxy. With none of these set, the default manager, created on
        // first use, serves the request.
        std::optional<QNetworkProxy> proxy;
        if (request.direct)
            proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        else if (request.proxy)
            proxy = request.proxy;
        else if (options.direct)
            proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        else if (options.proxy)
            proxy = options.proxy;

        if (!proxy) {
            if (!defaultManager)
                defaultManager = HttpClientFactory::createNetworkManager(&owner);
            return defaultManager;
        }
        // One manager per route: Qt sets proxies per manager, not per request.
        const QString key = proxyKey(*proxy);
        auto it = proxyManagers.find(key);
        if (it != proxyManagers.end())
            return *it;
        auto *manager = HttpClientFactory::createNetworkManager(&owner);
        manager->setProxy(*proxy);
        proxyManagers.insert(key, manager);
        return manager;
    }
};

namespace {

HttpRequest prepare(const HttpClientOptions &options, HttpRequest request)
{
    // The URL is always rebuilt from path, even an absolute one. The client's default headers come
    // first, and the request's headers are merged into them.
    request.url = resolveUrl(options.baseUrl, request.path);
    HttpHeaders headers = options.headers;
    headers.merge(request.headers);
    request.headers = headers;
    if (request.method.isEmpty())
        request.method = "GET";
    return request;
}

HttpError transportError(const HttpRequest &request, HttpTransfer &transfer, QNetworkReply *reply)
{
    // The transfer's own abort reason wins first, then any TLS errors it saw (as BadCertificate),
    // and only then Qt's error code.
    if (transfer.abortKind())
        return HttpError(*transfer.abortKind(), request, transfer.abortMessage());
    const auto error = reply->error();
    if (transfer.sslErrorsSeen())
        return HttpError(HttpErrorKind::BadCertificate, request,
                         QStringLiteral("证书校验失败: ") + HttpError::sanitize(transfer.sslErrorText()));
    // Qt's texts name the URL ("Error transferring https://...").
    const QString text = HttpError::sanitize(reply->errorString());
    HttpErrorKind kind = HttpErrorKind::Unknown;
    switch (error) {
    case QNetworkReply::OperationCanceledError: kind = HttpErrorKind::Cancelled; break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError: kind = HttpErrorKind::ConnectionTimeout; break;
    default: kind = isTransportError(error) ? HttpErrorKind::ConnectionError : HttpErrorKind::Unknown; break;
    }
    return HttpError(kind, request, text);
}

HttpResponse responseOf(const HttpRequest &request, QNetworkReply *reply, QByteArray body)
{
    HttpResponse response;
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.add(name, value);
    response.body = std::move(body);
    response.request = request;
    return response;
}

// The network part of a call: sends the (already intercepted) request and
// resolves to a 2xx reply or throws HttpError.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClient::Impl> d, HttpRequest request, _Sink sink)
{
    // A token already cancelled fails here, before any reply or transfer exists to clean up.
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpError(HttpErrorKind::Cancelled, request, QStringLiteral("请求已取消"));

    QNetworkRequest qreq(request.fullUrl());
    for (const auto &[name, value] : request.headers.items())
        qreq.setRawHeader(name, value);
    const QUrl target = request.fullUrl();
    qreq.setSslConfiguration(HttpClientFactory::sslConfiguration(target));
    // A redirect keeps the request's TLS set-up: one that carries the extra
    // CA follows a redirect only to another host that CA is trusted for.
    const bool extraCa = HttpClientFactory::trustsExtraCa(target);
    // With the extra CA, Qt asks before each redirect, and the redirect check set on the transfer
    // below decides.
    if (extraCa)
        qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Authentication travels as parameters; cookies are neither sent nor kept.
    qreq.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qreq.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    qreq.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qreq.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt stops decompressing once the caller sets Accept-Encoding; then we do.
    const bool decodeBody = request.headers.contains("Accept-Encoding");

    QNetworkAccessManager *manager = d->managerFor(request);
    QNetworkReply *reply = nullptr;
    // A GET with a body, and every method other than GET and HEAD, goes through sendCustomRequest
    // with the body as given.
    if (request.method == "GET" && request.body.isEmpty())
        reply = manager->get(qreq);
    else if (request.method == "HEAD")
        reply = manager->head(qreq);
    else
        reply = manager->sendCustomRequest(qreq, request.method, request.body);

    // Per-request time-outs win over the client's; the body bounds come only from the request.
    HttpTransfer::Limits limits{
        request.connectTimeoutMs.value_or(d->options.connectTimeoutMs),
        request.sendTimeoutMs.value_or(d->options.sendTimeoutMs),
        request.receiveTimeoutMs.value_or(d->options.receiveTimeoutMs),
        request.maxBodyBytes,
        request.maxInflateRatio,
    };
    QPointer<HttpTransfer> transfer = new HttpTransfer(reply, limits, !request.body.isEmpty(), decodeBody);
    if (extraCa) {
        const bool secure = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        // A redirect from https must stay on https, while one from http may use either scheme; the
        // next host must also be one the extra CA is trusted for.
        transfer->setRedirectCheck([secure](const QUrl &next) {
            const QString scheme = next.scheme().toLower();
            const bool safeScheme = scheme == QLatin1String("https") || (!secure && scheme == QLatin1String("http"));
            return safeScheme && HttpClientFactory::trustsExtraCa(next);
        });
        transfer->setPeerCheck(&HttpClientFactory::extraCaVouchesFor);
    }
    if (sink.kind == _SinkKind::File)
        transfer->setFileSink(sink.filePath);
    else if (sink.kind == _SinkKind::Callback)
        transfer->setCallbackSink(sink.onData);
    if (sink.progress)
        transfer->setProgress(sink.progress);

    int cancelId = 0;
    if (request.cancelToken) {
        // The callback captures a QPointer, so a cancel() after the transfer was deleted does
        // nothing.
        cancelId = request.cancelToken->subscribe([transfer] {
            if (transfer)
                transfer->cancel();
        });
    }

    // done() is always queued, so it cannot have fired before this wait.
    co_await qCoro(transfer.data(), &HttpTransfer::done);

    // Unsubscribing keeps a later cancel() on a shared token from reaching this finished call.
    if (request.cancelToken)
        request.cancelToken->unsubscribe(cancelId);

    std::optional<HttpError> error;
    HttpResponse response;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 or below means no HTTP reply arrived, so it is handled as a transport failure
    // even when Qt reported no error.
    if (transfer->abortKind() || isTransportError(reply->error()) || status <= 0) {
        error = transportError(request, *transfer, reply);
    } else {
        // A non-2xx reply keeps its full response, body included, inside the BadResponse error.
        response = responseOf(request, reply, transfer->takeBody());
        if (!response.isSuccess())
            error = HttpError(HttpErrorKind::BadResponse, request, QStringLiteral("服务器返回状态码 %1").arg(status),
                              response);
    }
    // Both objects are deleted later, only after everything needed has been read from them.
    transfer->deleteLater();
    reply->deleteLater();
    if (error)
        throw *error;
    co_return response;
}

QCoro::Task<HttpResponse> perform(std::shared_ptr<HttpClient::Impl> d, HttpRequest request, _Sink sink)
{
    // The chain is fixed at the start of the call.
    const auto interceptors = d->interceptors;
    request = prepare(d->options, std::move(request));
    for (const auto &interceptor : interceptors)
        request = co_await interceptor->onRequest(std::move(request));

    std::optional<HttpError> error;
    HttpResponse response;
    try {
        response = co_await exchange(d, request, sink);
    } catch (const HttpError &e) {
        error = e;
    }

    if (error) {
        // Error hooks run in order until one returns a response. A hook that throws hands its own
        // error to the next hook, and the last error thrown reaches the caller.
        for (const auto &interceptor : interceptors) {
            try {
                response = co_await interceptor->onError(*error);
                error.reset();
                break;
            } catch (const HttpError &e) {
                error = e;
            }
        }
        if (error)
            throw *error;
        // A response produced by an error hook skips the onResponse hooks.
        co_return response; // resolved by an error hook
    }

    for (const auto &interceptor : interceptors)
        response = co_await interceptor->onResponse(std::move(response));
    co_return response;
}

} // namespace

// Copies of this client share this Impl, so they see the same options and interceptor chain.
HttpClient::HttpClient(HttpClientOptions options) : d(std::make_shared<Impl>()) { d->options = std::move(options); }

HttpClient::~HttpClient() = default;

const HttpClientOptions &HttpClient::options() const { return d->options; }

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor)
{
    // A null interceptor is dropped instead of being stored in the chain.
    if (interceptor)
        d->interceptors.append(std::move(interceptor));
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QUrlQuery query, QVariantMap extra)
{
    HttpRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    request.extra = std::move(extra);
    // An empty sink keeps the body in memory for the reply.
    return perform(d, std::move(request), {});
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, nlohmann::ordered_json body, QUrlQuery query,
                                           QVariantMap extra)
{
    HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.query = std::move(query);
    request.extra = std::move(extra);
    // Because the method is POST, exchange() sends this through sendCustomRequest with the body
    // set here.
    request.setJsonBody(body);
    return perform(d, std::move(request), {});
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) { return perform(d, std::move(request), {}); }

QCoro::Task<HttpResponse> HttpClient::download(QString url, QString filePath, HttpProgressFn progress,
                                               HttpRequest options)
{
    // The url becomes the path and goes through the same base-URL resolution as any other path.
    options.path = std::move(url);
    _Sink sink;
    sink.kind = _SinkKind::File;
    sink.filePath = std::move(filePath);
    sink.progress = std::move(progress);
    return perform(d, std::move(options), std::move(sink));
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequest request, std::function<void(const QByteArray &)> onData)
{
    _Sink sink;
    sink.kind = _SinkKind::Callback;
    sink.onData = std::move(onData);
    return perform(d, std::move(request), std::move(sink));
}
