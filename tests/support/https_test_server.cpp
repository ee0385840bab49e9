/*
 * Wraps LoopbackHttpCore into a routed test server. The core parses each request and calls
 * Impl::onRequest, which records it, emits requestReceived, picks a handler by method and path and
 * answers through the responder. Routes, fallback and recorded requests live in Impl; url() builds
 * addresses from the mode's scheme and the core's port.
 */
#include "support/https_test_server.h"

#include <QMap>

QString TestHttpRequest::queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }

// Returns *this so calls chain; a repeated name is appended again, not replaced.
TestHttpReply &TestHttpReply::header(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

TestHttpReply TestHttpReply::json(const QByteArray &jsonText, int status)
{
    TestHttpReply r;
    r.status = status;
    r.body = jsonText;
    r.header("Content-Type", "application/json");
    return r;
}

TestHttpReply TestHttpReply::text(const QByteArray &body, int status)
{
    TestHttpReply r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", "text/plain; charset=utf-8");
    return r;
}

struct HttpsTestServer::Impl {
    HttpsTestServer *q = nullptr;
    Mode mode = Mode::Https;
    QMap<QPair<QByteArray, QString>, TestHttpHandler> routes;
    TestHttpHandler fallback;
    QList<TestHttpRequest> requests;
    // Last member: goes first, while the routes its callback uses still exist.
    LoopbackHttpCore core;

    explicit Impl(Mode m)
        : mode(m), core({m == Mode::Https ? LoopbackHttpCore::Transport::Tls : LoopbackHttpCore::Transport::Plain,
                         /*requireKeys=*/true})
    {
    }

    void onRequest(const LoopbackHttpRequest &parsed, const LoopbackHttpCore::Responder &responder)
    {
        TestHttpRequest req;
        // Copies the parsed base part into req; the query is parsed separately below.
        static_cast<LoopbackHttpRequest &>(req) = parsed;
        req.query = QUrlQuery(QString::fromLatin1(req.rawQuery));

        requests.append(req);
        // Emitted before the handler runs, so a slot sees the request in requests() with no reply
        // sent yet.
        emit q->requestReceived();

        // Lookup order: exact method and path, then the any-method route (empty method) for that
        // path, then the fallback, then a 404 "not found"; a GET /a with only route("/a") set uses
        // the any-method handler.
        TestHttpHandler handler = routes.value({req.method, req.path});
        if (!handler)
            handler = routes.value({QByteArray(), req.path});
        if (!handler)
            handler = fallback;
        TestHttpReply reply = handler ? handler(req) : TestHttpReply::text("not found", 404);
        // A client asking for Connection: close gets closeAfter even when the handler left it
        // false.
        if (req.header("Connection").compare("close", Qt::CaseInsensitive) == 0)
            reply.closeAfter = true;
        if (reply.hang)
            return; // stays silent on this connection for good
        responder.answer(reply);
    }
};

HttpsTestServer::HttpsTestServer(Mode mode, QObject *parent) : QObject(parent), d(std::make_unique<Impl>(mode))
{
    d->q = this;
    d->core.setRequestCallback([this](const LoopbackHttpRequest &req, const LoopbackHttpCore::Responder &responder) {
        d->onRequest(req, responder);
    });
}

HttpsTestServer::~HttpsTestServer() = default;

bool HttpsTestServer::listen() { return d->core.listen(0); }

quint16 HttpsTestServer::port() const { return d->core.port(); }

QUrl HttpsTestServer::url(const QString &pathAndQuery, bool useLocalhost) const
{
    const QString scheme = d->mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http");
    const QString host = useLocalhost ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
    return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(port()).arg(pathAndQuery));
}

void HttpsTestServer::route(const QByteArray &method, const QString &path, TestHttpHandler handler)
{
    d->routes.insert({method, path}, std::move(handler));
}

void HttpsTestServer::setFallback(TestHttpHandler handler) { d->fallback = std::move(handler); }

QList<TestHttpRequest> HttpsTestServer::requests() const { return d->requests; }

TestHttpRequest HttpsTestServer::lastRequest() const
{
    // With nothing recorded a default-constructed request comes back.
    return d->requests.isEmpty() ? TestHttpRequest{} : d->requests.last();
}

int HttpsTestServer::requestCount() const { return int(d->requests.size()); }

void HttpsTestServer::clearRequests() { d->requests.clear(); }

int HttpsTestServer::connectionCount() const { return d->core.connectionCount(); }

// Reads ca.pem from the keys directory through the core; required is true.
QByteArray HttpsTestServer::caPem() { return LoopbackHttpCore::readKeyFile("ca.pem", /*required=*/true); }

QStringList HttpsTestServer::certificateHosts() { return {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}; }
