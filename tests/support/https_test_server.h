#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A request as the test server parsed it.
struct TestHttpRequest
{
    QByteArray method;
    QByteArray target;    // raw request target, e.g. "/a/b?x=%2B"
    QString path;         // decoded path part of target
    QByteArray rawQuery;  // query part of target, still percent-encoded
    QUrlQuery query;      // parsed from rawQuery
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First value of a header, name matched without regard to case.
    QByteArray header(const QByteArray& name) const;
    // Value of a query parameter, fully decoded ("%2B" -> "+").
    QString queryValue(const QString& key) const;
};

// What the server answers. Defaults: 200, empty body. Content-Length is
// added unless `chunked` or the header is set explicitly.
struct TestHttpReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;            // wait before sending anything
    bool hang = false;          // never answer (connection kept open)
    // Send the headers and the first stallAfterBytes bytes of the body, then
    // go silent (connection kept open). -1 = no stall.
    qsizetype stallAfterBytes = -1;
    // Send the body in pieces of this size, pieceDelayMs apart (0 = all at
    // once); useful for download progress and streams.
    qsizetype chunkSize = 0;
    int pieceDelayMs = 1;
    bool chunked = false;       // Transfer-Encoding: chunked
    bool closeAfter = false;    // Connection: close

    TestHttpReply& header(const QByteArray& name, const QByteArray& value);
    static TestHttpReply json(const QByteArray& jsonText, int status = 200);
    static TestHttpReply text(const QByteArray& body, int status = 200);
};

using TestHttpHandler = std::function<TestHttpReply(const TestHttpRequest&)>;

// Loopback HTTP/1.1 server for tests, over TLS (certificate of
// ORVEX_TEST_KEYS_DIR/server.pem for localhost and 127.0.0.1, signed by
// ca.pem) or plain. Listens on 127.0.0.1 with an OS-chosen port. Its own small
// parser lets it delay, hang and stall at will.
class HttpsTestServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Https, Http };

    explicit HttpsTestServer(Mode mode = Mode::Https, QObject* parent = nullptr);
    ~HttpsTestServer() override;

    bool listen();  // on 127.0.0.1, port 0
    quint16 port() const;
    // "https://127.0.0.1:<port>" + path (host "localhost" when useLocalhost)
    QUrl url(const QString& pathAndQuery = QStringLiteral("/"), bool useLocalhost = false) const;

    // Exact path match; method "" matches any method. Later routes for the
    // same method and path replace earlier ones.
    void route(const QByteArray& method, const QString& path, TestHttpHandler handler);
    void route(const QString& path, TestHttpHandler handler) { route({}, path, std::move(handler)); }
    // Answer of requests that match no route (default: 404).
    void setFallback(TestHttpHandler handler);

    QList<TestHttpRequest> requests() const;
    TestHttpRequest lastRequest() const;
    int requestCount() const;
    void clearRequests();
    // Connections accepted so far (TCP level).
    int connectionCount() const;

    // Test CA certificate (PEM) that signed the server certificate.
    static QByteArray caPem();

signals:
    void requestReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
