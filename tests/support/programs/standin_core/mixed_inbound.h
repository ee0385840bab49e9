#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// Bytes forwarded since the last read, for the traffic stream.
struct TrafficCounter {
    qint64 up = 0;
    qint64 down = 0;
};

// The mixed inbound: HTTP (CONNECT and plain forwarding) and SOCKS5 on one
// port, forwarding straight to the destination. Destinations other than the
// loopback interface are refused unless allowRemote is set, so a test can
// never reach out by mistake.
class MixedInbound : public QObject {
    Q_OBJECT
public:
    // Labels are "type[tag]" of the outbound a connection goes through:
    // loopback destinations take the direct one, the rest the final one.
    MixedInbound(QString tag, QString directLabel, QString finalLabel, bool allowRemote, TrafficCounter *counter,
                 QObject *parent = nullptr);
    bool listen(const QHostAddress &address, quint16 port, QString *error);

private:
    void accept();

    QTcpServer *m_server;
    QString m_tag;
    QString m_directLabel;
    QString m_finalLabel;
    bool m_allowRemote;
    TrafficCounter *m_counter;
};

// One client connection of the mixed inbound.
class MixedSession : public QObject {
    Q_OBJECT
public:
    MixedSession(QTcpSocket *client, QString inboundTag, QString directLabel, QString finalLabel, bool allowRemote,
                 TrafficCounter *counter, QObject *parent);

private:
    enum class Stage { Detect, HttpHead, SocksGreeting, SocksRequest, Connecting, Relay, Closed };
    enum class Kind { HttpConnect, HttpForward, Socks };

    void onClientData();
    void handleHttpHead();
    void handleSocksGreeting();
    void handleSocksRequest();
    void connectUpstream(const QString &host, quint16 port);
    void onUpstreamConnected();
    void onUpstreamFailed(const QString &reason);
    void relayFromUpstream();
    void finish();

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    QString m_inboundTag;
    QString m_directLabel;
    QString m_finalLabel;
    QString m_outboundLabel;
    bool m_allowRemote;
    TrafficCounter *m_counter;
    Stage m_stage = Stage::Detect;
    Kind m_kind = Kind::HttpForward;
    QByteArray m_buffer;
    QByteArray m_forwardHead;
    QString m_destination;
    quint32 m_id;
    qint64 m_startedMs;
};
