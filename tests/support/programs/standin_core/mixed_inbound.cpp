/*
 * Accepts TCP clients on one listening port, tells SOCKS5 from HTTP by the first byte a client
 * sends, and parses just enough of the request to learn the destination. It then dials that
 * destination and relays bytes both ways, adding them to a shared TrafficCounter. MixedInbound
 * owns only the server and hands every accepted socket to a new MixedSession parented to it. Each
 * session moves its Stage from Detect through a protocol stage, Connecting and Relay to Closed,
 * and that stage alone decides what incoming client bytes mean. Loopback destinations are logged
 * under the direct label and others under the final label, and non-loopback ones are refused
 * unless remote dialling is allowed.
 */
#include "mixed_inbound.h"

#include "standin_log.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

MixedInbound::MixedInbound(QString tag, QString directLabel, QString finalLabel, bool allowRemote,
                           TrafficCounter *counter, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_tag(std::move(tag)), m_directLabel(std::move(directLabel)),
      m_finalLabel(std::move(finalLabel)), m_allowRemote(allowRemote), m_counter(counter)
{
    connect(m_server, &QTcpServer::newConnection, this, &MixedInbound::accept);
}

bool MixedInbound::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // On failure the server's reason is written to *error, so callers must pass a valid pointer.
    if (m_server->listen(address, port))
        return true;
    *error = m_server->errorString();
    return false;
}

void MixedInbound::accept()
{
    // Drains every queued connection per signal, since one newConnection emission can stand for
    // several clients; each session is parented to the inbound.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new MixedSession(socket, m_tag, m_directLabel, m_finalLabel, m_allowRemote, m_counter, this);
}

MixedSession::MixedSession(QTcpSocket *client, QString inboundTag, QString directLabel, QString finalLabel,
                           bool allowRemote, TrafficCounter *counter, QObject *parent)
    : QObject(parent), m_client(client), m_inboundTag(std::move(inboundTag)), m_directLabel(std::move(directLabel)),
      m_finalLabel(std::move(finalLabel)), m_allowRemote(allowRemote), m_counter(counter),
      m_id(QRandomGenerator::global()->bounded(1000000000u, 4000000000u)),
      m_startedMs(QDateTime::currentMSecsSinceEpoch())
{
    // Reparenting makes the session own the client socket, so deleting the session also deletes
    // the socket.
    client->setParent(this);
    connect(client, &QTcpSocket::readyRead, this, &MixedSession::onClientData);
    connect(client, &QTcpSocket::disconnected, this, &MixedSession::finish);
    StandinLog::info(StandinLog::connectionPrefix(m_id, 0) +
                     QStringLiteral("inbound/mixed[%1]: inbound connection from %2:%3")
                         .arg(m_inboundTag, client->peerAddress().toString())
                         .arg(client->peerPort()));
}

void MixedSession::onClientData()
{
    const QByteArray data = m_client->readAll();
    // In Relay every client byte goes straight upstream and is counted as upload; the parse buffer
    // is no longer used.
    if (m_stage == Stage::Relay) {
        m_counter->up += data.size();
        m_upstream->write(data);
        return;
    }
    // Partial requests accumulate across reads, and the handlers below return early until a whole
    // head, greeting or request is present. In the Connecting and Closed stages, bytes are only
    // appended here.
    m_buffer += data;
    if (m_stage == Stage::Detect && !m_buffer.isEmpty())
        m_stage = m_buffer.at(0) == 0x05 ? Stage::SocksGreeting : Stage::HttpHead;
    if (m_stage == Stage::HttpHead)
        handleHttpHead();
    else if (m_stage == Stage::SocksGreeting)
        handleSocksGreeting();
    else if (m_stage == Stage::SocksRequest)
        handleSocksRequest();
}

void MixedSession::handleHttpHead()
{
    // The head ends at the first blank line; anything after it is body or early tunnel data.
    const int end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // With no terminator after 64 KiB (65536 bytes), the session is closed instead of
        // buffering without bound.
        if (m_buffer.size() > 64 * 1024)
            finish();
        return;
    }
    const QByteArray head = m_buffer.left(end);
    const QByteArray rest = m_buffer.mid(end + 4);
    m_buffer.clear();
    // Splitting on LF and trimming each line also strips the CR, so CRLF and bare-LF heads parse
    // alike.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    // Exactly three space-separated parts are required, so "GET /" or a request line with doubled
    // spaces is answered with 400.
    if (requestLine.size() != 3) {
        m_client->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        m_client->disconnectFromHost();
        m_stage = Stage::Closed;
        return;
    }
    const QByteArray method = requestLine.at(0);
    if (method == "CONNECT") {
        m_kind = Kind::HttpConnect;
        const QByteArray target = requestLine.at(1);
        // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" and port 8080,
        // and the brackets are then stripped to "::1". A target with no colon, or with its only
        // colon first, keeps the whole text as host and uses port 443.
        const int colon = target.lastIndexOf(':');
        QString host = QString::fromUtf8(colon > 0 ? target.left(colon) : target);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        const quint16 port = colon > 0 ? target.mid(colon + 1).toUShort() : 443;
        m_forwardHead = rest; // early data after the head goes upstream once connected
        connectUpstream(host, port);
        return;
    }
    // Plain forwarding: an absolute URI in the request line.
    const QUrl url(QString::fromUtf8(requestLine.at(1)));
    // Origin-form targets such as "/index" have no host and get 400, since there is nowhere to
    // forward them.
    if (!url.isValid() || url.host().isEmpty()) {
        m_client->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        m_client->disconnectFromHost();
        m_stage = Stage::Closed;
        return;
    }
    m_kind = Kind::HttpForward;
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray out = method + ' ' + path + ' ' + requestLine.at(2) + "\r\n";
    // Header lines are copied in order, skipping proxy and hop-by-hop headers matched
    // case-insensitively by prefix. Index 0 is the request line, which was already rebuilt above.
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray lower = lines.at(i).toLower();
        if (lower.startsWith("proxy-connection:") || lower.startsWith("proxy-authorization:") ||
            lower.startsWith("connection:") || lower.startsWith("keep-alive:"))
            continue;
        out += lines.at(i) + "\r\n";
    }
    // One request per connection keeps the forwarding simple and correct.
    out += "Connection: close\r\n\r\n";
    // The rebuilt head, plus any body bytes already received, is held until the upstream connects.
    m_forwardHead = out + rest;
    // Without an explicit port in the URI, port 80 is used.
    connectUpstream(url.host(), quint16(url.port(80)));
}

void MixedSession::handleSocksGreeting()
{
    // The greeting is a version byte, a method count N, then N method bytes, so it is complete at
    // 2 + N bytes; for example, 05 01 00 needs three bytes.
    if (m_buffer.size() < 2 || m_buffer.size() < 2 + quint8(m_buffer.at(1)))
        return;
    m_buffer.remove(0, 2 + quint8(m_buffer.at(1)));
    // The same two-byte answer is sent whatever methods the client listed, and the request is
    // expected next.
    m_client->write(QByteArray("\x05\x00", 2));
    m_stage = Stage::SocksRequest;
    // A client that pipelines its request behind the greeting would otherwise stall, because no
    // new readyRead comes for bytes already buffered.
    if (!m_buffer.isEmpty())
        handleSocksRequest();
}

void MixedSession::handleSocksRequest()
{
    // Five bytes cover version, command, reserved byte, address type and the first address byte
    // (the length for a name); each address type then checks its own full length.
    if (m_buffer.size() < 5)
        return;
    const auto byte = [this](int i) { return quint8(m_buffer.at(i)); };
    // Only version 5 with command 1 proceeds; anything else is answered and closed.
    if (byte(0) != 5 || byte(1) != 1) {
        m_client->write(QByteArray("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        m_client->disconnectFromHost();
        m_stage = Stage::Closed;
        return;
    }
    QString host;
    int at = 0;
    switch (byte(3)) {
    case 1:
        if (m_buffer.size() < 10)
            return;
        host = QHostAddress(quint32(byte(4)) << 24 | quint32(byte(5)) << 16 | quint32(byte(6)) << 8 | quint32(byte(7)))
                   .toString();
        at = 8;
        break;
    case 3: {
        const int length = byte(4);
        // For a name, a length byte is followed by that many name bytes and 2 port bytes, so a
        // 9-byte name needs 5 + 9 + 2 = 16 bytes.
        if (m_buffer.size() < 5 + length + 2)
            return;
        host = QString::fromUtf8(m_buffer.mid(5, length));
        at = 5 + length;
        break;
    }
    case 4: {
        // For an IPv6 address, 16 address bytes sit at 4..19 and the port at 20..21, 22 bytes in
        // all.
        if (m_buffer.size() < 22)
            return;
        Q_IPV6ADDR raw;
        for (int i = 0; i < 16; ++i)
            raw[i] = byte(4 + i);
        host = QHostAddress(raw).toString();
        at = 20;
        break;
    }
    default:
        m_client->write(QByteArray("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        m_client->disconnectFromHost();
        m_stage = Stage::Closed;
        return;
    }
    // The port is big-endian: bytes 1F 90 give 8080.
    const quint16 port = quint16(byte(at) << 8 | byte(at + 1));
    // Bytes after the request are early payload and are sent upstream once connected.
    m_forwardHead = m_buffer.mid(at + 2);
    m_buffer.clear();
    m_kind = Kind::Socks;
    connectUpstream(host, port);
}

void MixedSession::connectUpstream(const QString &host, quint16 port)
{
    // Setting Connecting first means client bytes arriving while dialling are only buffered and
    // never re-parsed as a request.
    m_stage = Stage::Connecting;
    const QHostAddress literal(host);
    // IPv6 literals are bracketed so the port stays unambiguous in the log, e.g. "[::1]:443".
    m_destination = (literal.protocol() == QAbstractSocket::IPv6Protocol)
                        ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                        : QStringLiteral("%1:%2").arg(host).arg(port);
    StandinLog::info(StandinLog::connectionPrefix(m_id, 0) +
                     QStringLiteral("inbound/mixed[%1]: inbound connection to %2").arg(m_inboundTag, m_destination));
    // A host that is not an address literal counts as loopback only when it is "localhost" in any
    // letter case; other names are treated as remote without resolving them.
    const bool loopback =
        literal.isNull() ? host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 : literal.isLoopback();
    // The label is chosen before the refusal check so a refused connection's log line still names
    // an outbound; an empty direct label falls back to the final one.
    m_outboundLabel = loopback && !m_directLabel.isEmpty() ? m_directLabel : m_finalLabel;
    if (!loopback && !m_allowRemote) {
        // Refusal goes through the same path as a failed dial, so the client gets the usual error
        // reply and no upstream socket is created.
        onUpstreamFailed(QStringLiteral("dial tcp %1: destination refused by the stand-in core").arg(m_destination));
        return;
    }
    m_upstream = new QTcpSocket(this);
    connect(m_upstream, &QTcpSocket::connected, this, &MixedSession::onUpstreamConnected);
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // An error while dialling is reported as a failed connection with a protocol error reply;
        // an error during relay just tears the session down.
        if (m_stage == Stage::Connecting)
            onUpstreamFailed(QStringLiteral("dial tcp %1: %2").arg(m_destination, m_upstream->errorString()));
        else
            finish();
    });
    connect(m_upstream, &QTcpSocket::readyRead, this, &MixedSession::relayFromUpstream);
    connect(m_upstream, &QTcpSocket::disconnected, this, &MixedSession::finish);
    m_upstream->connectToHost(host, port);
}

void MixedSession::onUpstreamConnected()
{
    // Elapsed time runs from session creation, so it includes request parsing as well as the dial.
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_startedMs;
    StandinLog::info(StandinLog::connectionPrefix(m_id, elapsed) +
                     QStringLiteral("outbound/%1: outbound connection to %2").arg(m_outboundLabel, m_destination));
    // Relay is set before the success reply so any reads handled afterwards go straight upstream.
    m_stage = Stage::Relay;
    // HttpForward gets no reply of its own, because the destination's response is the reply.
    if (m_kind == Kind::HttpConnect)
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    else if (m_kind == Kind::Socks)
        m_client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    // The held head or early payload is sent first, so it reaches the destination before any newer
    // client bytes.
    if (!m_forwardHead.isEmpty()) {
        m_counter->up += m_forwardHead.size();
        m_upstream->write(m_forwardHead);
        m_forwardHead.clear();
    }
    // Bytes still unread on the client socket would otherwise wait for a readyRead that may not
    // come again.
    if (m_client->bytesAvailable() > 0)
        onClientData();
}

void MixedSession::onUpstreamFailed(const QString &reason)
{
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_startedMs;
    StandinLog::error(StandinLog::connectionPrefix(m_id, elapsed) +
                      QStringLiteral("connection: open connection to %1 using outbound/%2: %3")
                          .arg(m_destination, m_outboundLabel, reason));
    m_stage = Stage::Closed;
    // SOCKS clients get a SOCKS failure reply; both HTTP kinds get 502.
    if (m_kind == Kind::Socks)
        m_client->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    else
        m_client->write("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    m_client->disconnectFromHost();
}

void MixedSession::relayFromUpstream()
{
    const QByteArray data = m_upstream->readAll();
    // Every byte from the destination is counted as download before going to the client.
    m_counter->down += data.size();
    m_client->write(data);
}

void MixedSession::finish()
{
    m_stage = Stage::Closed;
    // Unread destination bytes are passed on before closing, so the tail of a response is not
    // dropped.
    if (m_upstream && m_upstream->bytesAvailable() > 0)
        relayFromUpstream();
    if (m_upstream && m_upstream->state() != QAbstractSocket::UnconnectedState)
        m_upstream->disconnectFromHost();
    if (m_client->state() != QAbstractSocket::UnconnectedState)
        m_client->disconnectFromHost();
    // The session deletes itself only once both sockets are unconnected; otherwise a later
    // disconnected signal calls finish again.
    const bool upstreamGone = !m_upstream || m_upstream->state() == QAbstractSocket::UnconnectedState;
    if (upstreamGone && m_client->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}
