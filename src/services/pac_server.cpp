/*
 * Serves one fixed body over loopback HTTP. accept adopts each pending socket under the server and
 * arms a timeout. onData gathers bytes in a socket property until a blank line ends the request
 * head, then writes the whole reply once and closes. listen replaces the body and rebinds after
 * close. close finds and drops the connections because they are children of the server.
 */
#include "services/pac_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

namespace {
// A client that sends no complete request head in this time is dropped.
constexpr int requestTimeoutMs = 10000;
constexpr int maxHeadBytes = 64 * 1024;
} // namespace

QString PacServer::urlFor(quint16 port) { return QStringLiteral("http://127.0.0.1:%1/proxy.pac").arg(port); }

PacServer::PacServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &PacServer::accept);
}

PacServer::~PacServer() = default;

void PacServer::listen(const QString &script, quint16 port)
{
    // Closing first lets listen be called again with a new script or port; connections on the old
    // one are dropped.
    close();
    m_body = script.toLatin1();
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), port))
        throw PacServerError(
            QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_server->errorString()));
}

void PacServer::close()
{
    m_server->close();
    // Connections are children of the server object; drop them with it.
    const auto sockets = m_server->findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
}

bool PacServer::isListening() const { return m_server->isListening(); }

quint16 PacServer::port() const { return m_server->serverPort(); }

void PacServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(m_server);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so deleting the socket cancels the timer; a socket
        // still open after ten seconds is cut, answered or not.
        QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void PacServer::onData(QTcpSocket *socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // A blank line with CRLF or with bare LF ends the head; an unfinished head longer than 64 KiB
    // aborts the connection instead of being kept.
    if (head.indexOf("\r\n\r\n") < 0 && head.indexOf("\n\n") < 0) {
        if (head.size() > maxHeadBytes)
            socket->abort();
        else
            socket->setProperty("head", head);
        return;
    }
    // Marking the socket answered makes later bytes, such as a request body, be read and discarded
    // rather than answered again.
    socket->setProperty("answered", true);
    socket->setProperty("head", QVariant());
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                  QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
    // disconnectFromHost waits until the written reply is sent; the disconnected signal then
    // deletes the socket.
    socket->disconnectFromHost();
}
