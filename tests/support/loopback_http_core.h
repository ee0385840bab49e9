#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;

// A request as the loopback server parsed it.
struct LoopbackHttpRequest {
    QByteArray method;
    QByteArray target;   // raw request target, e.g. "/a/b?x=%2B"
    QString path;        // decoded path part of target
    QByteArray rawQuery; // query part of target, still percent-encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First value of a header, name matched without regard to case.
    QByteArray header(const QByteArray &name) const;
    // Value of a query parameter, fully decoded ("%2B" -> "+").
    QString queryValue(const QString &key) const;
};

// How to answer one request. Content-Length is added unless `chunked` or
// the header is set explicitly.
struct LoopbackHttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0; // wait before sending anything
    // Send the headers and the first stallAfterBytes bytes of the body, then
    // go silent (connection kept open). -1 = no stall.
    qsizetype stallAfterBytes = -1;
    // Send the body in pieces of this size, pieceDelayMs apart (0 = all at once).
    qsizetype chunkSize = 0;
    int pieceDelayMs = 1;
    bool chunked = false;    // Transfer-Encoding: chunked
    bool closeAfter = false; // Connection: close, then disconnect
};

// The HTTP/1.1 plumbing both loopback servers share: listens on 127.0.0.1,
// speaks TLS with the test server certificate (localhost and 127.0.0.1) or
// plain TCP, parses requests (Content-Length bodies, keep-alive) and writes
// answers. Requests on one connection are answered strictly in order: the
// next one is parsed only after the current one was answered.
class LoopbackHttpCore : public QObject {
    Q_OBJECT
public:
    enum class Transport { Tls, Plain };

    struct Options {
        Transport transport = Transport::Tls;
        // An unreadable certificate or key aborts the process; otherwise TLS
        // handshakes simply fail.
        bool requireKeys = true;
    };

    struct Connection;

    // Answers one request, right away or later. Neither answer() nor drop()
    // ever being called keeps the connection open and silent (a hung server).
    class Responder {
    public:
        void answer(const LoopbackHttpResponse &response) const;
        // Drops the connection without a reply.
        void drop() const;

    private:
        friend class LoopbackHttpCore;
        Responder(LoopbackHttpCore *core, std::shared_ptr<Connection> conn);
        QPointer<LoopbackHttpCore> m_core;
        std::shared_ptr<Connection> m_conn;
    };

    using RequestCallback = std::function<void(const LoopbackHttpRequest &, const Responder &)>;

    explicit LoopbackHttpCore(Options options, QObject *parent = nullptr);
    ~LoopbackHttpCore() override;

    bool listen(quint16 port = 0); // on 127.0.0.1; 0 = chosen by the OS
    quint16 port() const;
    // Connections accepted so far (TCP level).
    int connectionCount() const;
    void setRequestCallback(RequestCallback callback);

    // A file of ORVEX_TEST_KEYS_DIR; a missing one is fatal when required,
    // empty otherwise.
    static QByteArray readKeyFile(const char *name, bool required);

private:
    void accept(qintptr handle);
    void onData(const std::shared_ptr<Connection> &conn);
    void process(const std::shared_ptr<Connection> &conn);
    void finish(const std::shared_ptr<Connection> &conn);
    void sendNow(const std::shared_ptr<Connection> &conn, const LoopbackHttpResponse &response);
    void writePieces(const std::shared_ptr<Connection> &conn, QList<QByteArray> pieces, qsizetype index,
                     LoopbackHttpResponse response, bool stall);

    struct Impl;
    std::unique_ptr<Impl> d;
};
