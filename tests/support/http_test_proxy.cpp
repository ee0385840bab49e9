#include "support/http_test_proxy.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

struct HttpTestProxy::Impl {
    HttpTestProxy *q = nullptr;
    QTcpServer server;
    QStringList seen;

    void accept()
    {
        // Loops because one newConnection signal can leave several connections pending.
        while (QTcpSocket *client = server.nextPendingConnection()) {
            // Shared so the readyRead lambda keeps its bytes between calls while the head arrives
            // in pieces.
            auto buffer = std::make_shared<QByteArray>();
            // Deleting the client also deletes its child upstream socket.
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer] {
                *buffer += client->readAll();
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                // Unhooked before handing over, so later bytes go to the relaying lambdas instead
                // of being parsed again.
                QObject::disconnect(client, &QTcpSocket::readyRead, client, nullptr);
                handleHead(client, *buffer, headEnd);
            });
        }
    }

    // buffer holds the head plus any body bytes already read; headEnd points at the blank line's
    // "\r\n\r\n", so the body starts at headEnd + 4.
    void handleHead(QTcpSocket *client, QByteArray buffer, qsizetype headEnd)
    {
        const qsizetype lineEnd = buffer.indexOf("\r\n");
        const QList<QByteArray> parts = buffer.left(lineEnd).split(' ');
        // value() returns an empty array for a missing part, so a short request line never indexes
        // out of range.
        const QByteArray method = parts.value(0);
        const QByteArray target = parts.value(1);
        const QByteArray version = parts.value(2);

        QString host;
        quint16 port = 0;
        QByteArray forward;
        if (method == "CONNECT") {
            const qsizetype colon = target.lastIndexOf(':');
            host = QString::fromLatin1(target.left(colon));
            port = quint16(target.mid(colon + 1).toUInt());
            seen.append(QStringLiteral("CONNECT ") + QString::fromLatin1(target));
            // Bytes already sent after the head are kept and sent upstream once the tunnel
            // connects.
            forward = buffer.mid(headEnd + 4);
        } else {
            const QUrl url(QString::fromLatin1(target));
            host = url.host();
            // A URL without a port means 80.
            port = quint16(url.port(80));
            seen.append(QString::fromLatin1(method) + QLatin1Char(' ') + QString::fromLatin1(target));
            // Origin form towards the server, one request per connection.
            QByteArray head = method + ' ' + url.path(QUrl::FullyEncoded).toLatin1();
            if (url.hasQuery())
                head += '?' + url.query(QUrl::FullyEncoded).toLatin1();
            head += ' ' + version + "\r\n";
            // The header lines between request line and blank line; trimming each removes the "\r"
            // left by splitting on "\n".
            const QList<QByteArray> lines = buffer.mid(lineEnd + 2, headEnd - lineEnd - 2).split('\n');
            for (const QByteArray &raw : lines) {
                const QByteArray line = raw.trimmed();
                if (line.isEmpty())
                    continue;
                const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
                // Connection headers are dropped and replaced below; proxy credentials are not
                // passed upstream.
                if (name == "proxy-connection" || name == "connection" || name == "proxy-authorization")
                    continue;
                head += line + "\r\n";
            }
            // The upstream is told to close after one response, matching one request per
            // connection.
            head += "Connection: close\r\n\r\n";
            forward = head + buffer.mid(headEnd + 4);
        }
        // Loopback targets only: tests must never reach out.
        if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) {
            client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }

        // A child of the client, so it is deleted with the client.
        auto *upstream = new QTcpSocket(client);
        // The socket's own type: its signals still come while it is being destroyed.
        QPointer<QAbstractSocket> c = client;
        const bool isConnect = method == "CONNECT";
        // For CONNECT the 200 is written only once upstream has connected.
        QObject::connect(upstream, &QTcpSocket::connected, client, [=] {
            if (isConnect)
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!forward.isEmpty())
                upstream->write(forward);
            // Client-to-upstream relaying starts only after the connect; bytes that arrived
            // meanwhile are flushed on the next line.
            QObject::connect(client, &QTcpSocket::readyRead, upstream, [=] { upstream->write(client->readAll()); });
            if (client->bytesAvailable())
                upstream->write(client->readAll());
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [=] { client->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [c] {
            if (c)
                c->disconnectFromHost();
        });
        // Only a CONNECT client still connected gets a 502; a plain request's client is just
        // closed.
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [c, isConnect](QAbstractSocket::SocketError) {
            if (!c)
                return;
            if (isConnect && c->state() == QAbstractSocket::ConnectedState)
                c->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            c->disconnectFromHost();
        });
        // Closing the client closes the upstream, ending the relay both ways.
        QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        upstream->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
};

HttpTestProxy::HttpTestProxy(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    connect(&d->server, &QTcpServer::newConnection, this, [this] { d->accept(); });
}

HttpTestProxy::~HttpTestProxy() = default;

// Port 0 lets the OS choose; port() gives the chosen one only after this succeeds.
bool HttpTestProxy::listen() { return d->server.listen(QHostAddress::LocalHost, 0); }

quint16 HttpTestProxy::port() const { return d->server.serverPort(); }

QNetworkProxy HttpTestProxy::proxy() const
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port());
}

QStringList HttpTestProxy::seen() const { return d->seen; }

int HttpTestProxy::requestCount() const { return int(d->seen.size()); }

// Empties the record only; relays already running go on.
void HttpTestProxy::clear() { d->seen.clear(); }
