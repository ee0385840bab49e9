#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include "support/loopback_http_core.h"

#include <functional>
#include <memory>

// One request as a stand-in server received it: method, target (raw,
// "/a/b?x=%2B"), path (decoded), rawQuery (still percent-encoded), headers,
// body; header() matches names case-insensitively, queryValue() decodes fully.
struct StandinRequest : LoopbackHttpRequest {};

// Holds replies back until the test opens it: a slow peer whose answer
// comes at the moment the test chooses. Replies that meet it open go out at
// once; open() sends the held ones, in the order they came.
class StandinHold {
public:
    bool isOpen() const { return m_open; }
    // Replies held so far (those sent by open() included).
    int held() const { return m_held; }
    void open();
    // Sends now when open, else when opened.
    void park(std::function<void()> send);

private:
    bool m_open = false;
    int m_held = 0;
    QList<std::function<void()>> m_parked;
};

// The answer. `abort` drops the connection without a reply (a server that
// is down as far as the client can tell); `hang` keeps it open forever;
// `hold` keeps it back until the hold opens.
struct StandinReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    bool hang = false;
    bool abort = false;
    std::shared_ptr<StandinHold> hold = nullptr;
    // How the body goes out, as LoopbackHttpResponse has it: in pieces, as
    // chunks, stalling after some bytes, or cut by a closed connection.
    qsizetype chunkSize = 0;
    int pieceDelayMs = 1;
    bool chunked = false;
    qsizetype stallAfterBytes = -1;
    bool closeAfter = false;

    StandinReply &header(const QByteArray &name, const QByteArray &value);
    static StandinReply json(const QByteArray &jsonText, int status = 200);
    static StandinReply bytes(const QByteArray &body, const QByteArray &contentType, int status = 200);
};

using StandinHandler = std::function<StandinReply(const StandinRequest &)>;

// Small HTTP/1.1 server (keep-alive, Content-Length bodies) over TLS with the
// test server certificate (localhost and 127.0.0.1), or plain. Listens on
// 127.0.0.1 on a chosen port, or one the OS picks when the port is 0.
class StandinHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Https, Http };

    explicit StandinHttpServer(Mode mode = Mode::Https, QObject *parent = nullptr);
    ~StandinHttpServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    void setHandler(StandinHandler handler);
    int requestCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
