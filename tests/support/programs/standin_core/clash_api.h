#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QTimer;
struct TrafficCounter;

// The control interface: GET /traffic (one {"up":N,"down":N} line a second
// by default, the bytes the mixed inbound really forwarded since the last
// line; with numberedTraffic "up" is the line's number in its stream) and
// GET /proxies/<tag> for the url-test group's selection.
class ClashApi : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString groupTag;         // tag of the urltest outbound, empty when none
        QStringList groupMembers; // its outbounds in order
        QString settleOn;         // the member reported as `now` once settled
        int emptyPolls = 2;       // polls answered with an empty `now` first
        bool neverSettle = false;
        bool garbageTraffic = false;  // malformed lines between the good ones
        bool numberedTraffic = false; // "up" is the line's number in its stream
        int trafficRepeat = 1;        // with numberedTraffic: each number on this many lines
        int trafficIntervalMs = 1000;
    };

    ClashApi(Options options, TrafficCounter *counter, QObject *parent = nullptr);
    bool listen(const QHostAddress &address, quint16 port, QString *error);

private:
    void accept();
    void handle(QTcpSocket *socket);
    void reply(QTcpSocket *socket, int status, const QByteArray &body);
    void tick();

    Options m_options;
    TrafficCounter *m_counter;
    QTcpServer *m_server;
    QTimer *m_timer;
    QList<QTcpSocket *> m_streams;
    QHash<QTcpSocket *, qint64> m_linesSent; // per stream, for numbered lines
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_polls = 0;
    int m_ticks = 0;
};
