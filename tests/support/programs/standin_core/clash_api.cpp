/*
 * Serves a small HTTP control interface on a QTcpServer. Each accepted socket's request head is
 * buffered until the blank line; the socket is then either answered once and closed, or, for GET
 * /traffic, kept in m_streams as an open chunked response. A timer calls tick every
 * trafficIntervalMs; tick drains the shared TrafficCounter and writes one chunk to every open
 * stream. GET /proxies/<group> counts polls and reports an empty `now` until more than emptyPolls
 * polls have been made. A socket's entries in m_streams, m_linesSent and m_buffers are dropped
 * when it disconnects.
 */
#include "clash_api.h"

#include "mixed_inbound.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

ClashApi::ClashApi(Options options, TrafficCounter *counter, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_counter(counter), m_server(new QTcpServer(this)),
      m_timer(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ClashApi::accept);
    // qMax keeps the interval at 1 ms or more even when zero or a negative value is configured.
    m_timer->setInterval(qMax(1, m_options.trafficIntervalMs));
    connect(m_timer, &QTimer::timeout, this, &ClashApi::tick);
    m_timer->start();
}

bool ClashApi::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // On failure the message is written through error, so error must not be null.
    if (m_server->listen(address, port))
        return true;
    *error = m_server->errorString();
    return false;
}

void ClashApi::accept()
{
    // Takes every pending connection, since one newConnection signal can cover several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Parented to this, so sockets that are still open are deleted with the ClashApi.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_streams.removeAll(socket);
            m_linesSent.remove(socket);
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ClashApi::handle(QTcpSocket *socket)
{
    // A socket that is already streaming has its incoming bytes read and discarded.
    if (m_streams.contains(socket)) {
        socket->readAll();
        return;
    }
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    // Waits for the whole head; once more than 64 KiB has arrived without a blank line, the
    // connection is aborted.
    if (end < 0) {
        if (buffer.size() > 64 * 1024)
            socket->abort();
        return;
    }
    // Only the first line is parsed, and headers and body are ignored; "GET /proxies/auto?x=1
    // HTTP/1.1" splits into three parts, and the path becomes "/proxies/auto".
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    // Removed only after requestLine is built, because buffer refers into this hash entry.
    m_buffers.remove(socket);
    if (requestLine.size() != 3) {
        reply(socket, 400, R"({"message":"bad request"})");
        return;
    }
    const QByteArray method = requestLine.at(0);
    QByteArray path = requestLine.at(1);
    const int query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    if (method != "GET") {
        reply(socket, 404, R"({"message":"Resource not found"})");
        return;
    }
    // Only headers are sent; the socket stays open, and each tick appends one chunk.
    if (path == "/traffic") {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        m_streams.append(socket);
        return;
    }
    if (path.startsWith("/proxies/")) {
        // mid(9) drops "/proxies/" and the rest is percent-decoded, so "/proxies/my%20group" asks
        // for "my group".
        const QString tag = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(9)));
        if (m_options.groupTag.isEmpty() || tag != m_options.groupTag) {
            reply(socket, 404, R"({"message":"Resource not found"})");
            return;
        }
        // The count is shared by all sockets: with emptyPolls 2, polls 1 and 2 get an empty `now`,
        // and poll 3 and later get settleOn, unless neverSettle is set.
        ++m_polls;
        QString now;
        if (!m_options.neverSettle && m_polls > m_options.emptyPolls)
            now = m_options.settleOn;
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const QString &member : std::as_const(m_options.groupMembers))
            all.push_back(member.toStdString());
        const nlohmann::ordered_json body{{"type", "URLTest"}, {"name", tag.toStdString()},
                                          {"udp", true},       {"history", nlohmann::ordered_json::array()},
                                          {"all", all},        {"now", now.toStdString()}};
        reply(socket, 200, QByteArray::fromStdString(body.dump()));
        return;
    }
    reply(socket, 404, R"({"message":"Resource not found"})");
}

void ClashApi::reply(QTcpSocket *socket, int status, const QByteArray &body)
{
    // Any status other than 200 or 404 is given the reason "Bad Request".
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void ClashApi::tick()
{
    // The counter is read and zeroed, so each chunk carries the bytes since the previous tick;
    // when no stream is open, those bytes are simply dropped.
    const qint64 up = m_counter->up;
    const qint64 down = m_counter->down;
    m_counter->up = 0;
    m_counter->down = 0;
    ++m_ticks;
    QByteArray garbage;
    if (m_options.garbageTraffic) {
        garbage += "this is not json\n";
        garbage += "{\"up\":\n";
        garbage += "[1,2,3]\n";
    }
    const auto chunkOf = [&garbage](qint64 upValue, qint64 downValue) {
        const QByteArray payload =
            garbage + nlohmann::ordered_json{{"up", upValue}, {"down", downValue}}.dump().c_str() + '\n';
        // Chunked framing: hex length, CRLF, payload, CRLF; a 20-byte payload starts with "14".
        return QByteArray::number(payload.size(), 16) + "\r\n" + payload + "\r\n";
    };
    const QByteArray chunk = chunkOf(up, down);
    for (QTcpSocket *socket : std::as_const(m_streams)) {
        const qint64 number = ++m_linesSent[socket];
        const qint64 repeat = qMax(1, m_options.trafficRepeat);
        socket->write(m_options.numberedTraffic ? chunkOf((number - 1) / repeat + 1, down) : chunk);
    }
}
