#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <stdexcept>

class QTcpServer;
class QTcpSocket;

// The port could not be bound (already in use, for instance).
class PacServerError : public std::runtime_error {
public:
    explicit PacServerError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The loopback HTTP server that serves the PAC script. Every request, whatever
// its method and path, gets the script with the content type
// "application/x-ns-proxy-autoconfig" (no charset; the body is ISO-8859-1),
// and the connection is closed after the reply. Runs on the event loop.
class PacServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 17890;
    // "http://127.0.0.1:<port>/proxy.pac", the URL given to the system.
    static QString urlFor(quint16 port);

    explicit PacServer(QObject *parent = nullptr);
    ~PacServer() override;

    // Binds 127.0.0.1:port (0: a port chosen by the system) and serves script.
    // Throws PacServerError when the port cannot be bound.
    void listen(const QString &script, quint16 port = defaultPort);
    // Stops listening and drops every open connection at once.
    void close();

    bool isListening() const;
    quint16 port() const;

private:
    void accept();
    void onData(QTcpSocket *socket);

    QTcpServer *m_server;
    QByteArray m_body;
};
