/*
 * Each accepted connection is served on its own. The first read of a request sends the headers and
 * starts the body, and every completed write tops the queue up again, so the body flows as fast as
 * the peer drains it. Body bytes and closed connections are counted on the server object across
 * all connections.
 */
#include "support/endless_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Size of one body piece. The queue is kept below four of these (256 KiB) before more is written.
constexpr qint64 kPiece = 64 * 1024;
}

EndlessHttpServer::EndlessHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // The server owns the socket until its disconnect handler deletes it.
            socket->setParent(this);
            const QByteArray piece(kPiece, 'a');
            // Shared by the read and write handlers so the headers go out once per connection,
            // however many reads the request arrives in.
            auto started = std::make_shared<bool>(false);
            const auto more = [this, socket, piece] {
                // Keeps a few pieces queued: as fast as the client reads.
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * kPiece) {
                    socket->write(piece);
                    m_sent += piece.size();
                }
            };
            connect(socket, &QTcpSocket::readyRead, socket, [socket, started, more] {
                // Incoming bytes are discarded unparsed, so any method or path gets the same
                // answer.
                socket->readAll();
                if (*started)
                    return;
                *started = true;
                // The header bytes are written outside more(), so m_sent counts body bytes only.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
                more();
            });
            // Before the headers are sent, a completed write adds nothing.
            connect(socket, &QTcpSocket::bytesWritten, socket, [started, more] {
                if (*started)
                    more();
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                ++m_closed;
                socket->deleteLater();
            });
        }
    });
}

// Port 0 lets the system pick a free port on loopback.
bool EndlessHttpServer::listen() { return m_server->listen(QHostAddress::LocalHost, 0); }

QUrl EndlessHttpServer::url(const QString &path) const
{
    // Uses the port chosen by listen(); QTcpServer reports 0 while not listening.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path));
}
