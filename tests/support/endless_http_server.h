#pragma once

#include <QObject>
#include <QUrl>

class QTcpServer;

// A plain HTTP server on 127.0.0.1 that answers every request with a 200
// whose body never ends: without a length, piece after piece as fast as the
// client takes them, until the client closes the connection. For the
// bounds of downloads (a mirror that streams without end).
class EndlessHttpServer : public QObject {
    Q_OBJECT
public:
    explicit EndlessHttpServer(QObject *parent = nullptr);
    bool listen();
    QUrl url(const QString &path = QStringLiteral("/")) const;
    // Body bytes handed to the system so far, over all connections.
    qint64 bytesSent() const { return m_sent; }
    // Connections the client has closed.
    int closedConnections() const { return m_closed; }

private:
    QTcpServer *m_server;
    qint64 m_sent = 0;
    int m_closed = 0;
};
