#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include "support/loopback_http_core.h"

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A request as the test server parsed it (method, target, path, rawQuery,
// headers, body, header(), from the shared core).
struct TestHttpRequest : LoopbackHttpRequest {
    QUrlQuery query; // parsed from rawQuery

    // Value of a query parameter, fully decoded ("%2B" -> "+").
    QString queryValue(const QString &key) const;
};

// What the server answers. Defaults: 200, empty body. Content-Length is
// added unless `chunked` or the header is set explicitly. Besides
// status/headers/body: delayMs (wait before sending anything),
// stallAfterBytes (send the headers and that much of the body, then go silent;
// -1 = no stall), chunkSize/pieceDelayMs (send the body in pieces that far
// apart, for download progress and streams), chunked (Transfer-Encoding:
// chunked), closeAfter (Connection: close).
struct TestHttpReply : LoopbackHttpResponse {
    bool hang = false; // never answer (connection kept open)

    TestHttpReply &header(const QByteArray &name, const QByteArray &value);
    static TestHttpReply json(const QByteArray &jsonText, int status = 200);
    static TestHttpReply text(const QByteArray &body, int status = 200);
};

using TestHttpHandler = std::function<TestHttpReply(const TestHttpRequest &)>;

// Loopback HTTP/1.1 server for tests, over TLS (certificate of
// ORVEX_TEST_KEYS_DIR/server.pem for localhost and 127.0.0.1, signed by
// ca.pem) or plain. Listens on 127.0.0.1 with an OS-chosen port. Built on
// LoopbackHttpCore, it can delay, hang and stall at will.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Https, Http };

    explicit HttpsTestServer(Mode mode = Mode::Https, QObject *parent = nullptr);
    ~HttpsTestServer() override;

    bool listen(); // on 127.0.0.1, port 0
    quint16 port() const;
    // "https://127.0.0.1:<port>" + path (host "localhost" when useLocalhost)
    QUrl url(const QString &pathAndQuery = QStringLiteral("/"), bool useLocalhost = false) const;

    // Exact path match; method "" matches any method. Later routes for the
    // same method and path replace earlier ones.
    void route(const QByteArray &method, const QString &path, TestHttpHandler handler);
    void route(const QString &path, TestHttpHandler handler) { route({}, path, std::move(handler)); }
    // Answer of requests that match no route (default: 404).
    void setFallback(TestHttpHandler handler);

    QList<TestHttpRequest> requests() const;
    TestHttpRequest lastRequest() const;
    int requestCount() const;
    void clearRequests();
    // Connections accepted so far (TCP level).
    int connectionCount() const;

    // Test CA certificate (PEM) that signed the server certificate, and the
    // hosts that certificate names (the ones url() uses).
    static QByteArray caPem();
    static QStringList certificateHosts();

signals:
    void requestReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
