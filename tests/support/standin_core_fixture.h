#pragma once

#include "services/tunnel_service.h"
#include "support/recording_command_runner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QTcpServer;

// A loopback HTTP server for tunnel tests: "/ip" answers {"ip":"203.0.113.7"},
// "/big" a body of bigSize bytes, anything else "hello". One request per
// connection; counts requests.
class LoopbackEchoServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char *echoedIp = "203.0.113.7";
    explicit LoopbackEchoServer(QObject *parent = nullptr);
    quint16 port() const;
    int requests() const { return m_requests; }
    int bigSize = 2 * 1024 * 1024;
    // Delay before "/ip" answers, in milliseconds.
    int ipDelayMs = 0;

private:
    QTcpServer *m_server;
    int m_requests = 0;
};

// Everything a test of TunnelService against the stand-in core needs: free
// loopback ports, a temporary folder for the configuration, the system proxy
// on a recording runner (reg.exe command lines), and the stand-in core's
// scenario variables, removed again when the fixture goes.
class StandinCoreFixture {
public:
    StandinCoreFixture();
    ~StandinCoreFixture();

    static quint16 freePort();
    static QString standinPath();
    static Server server(const QString &name, const QString &host = QStringLiteral("127.0.0.1"), int port = 443,
                         qint64 id = 1);

    TunnelService::Options options() const;
    std::unique_ptr<TunnelService> makeService() const { return std::make_unique<TunnelService>(options()); }

    // Sets a STANDIN_CORE_* variable for the cores started from now on.
    void setScenario(const char *name, const QByteArray &value);

    // Connect with plain settings; completes once the core was started or failed.
    static void connect(TunnelService &service, const Server &server, bool pacMode = false,
                        ProxyMode mode = ProxyMode::rules, bool tunMode = false);
    static void connectAutoSelect(TunnelService &service, const QList<Server> &servers);

    // Stand-in cores running now as children of this process (zombies not
    // counted), read from /proc (on Windows from the process list).
    static int runningCores();

    // The core's and the client's program names as this platform's messages
    // give them ("sing-box.exe" and "orvex.exe" on Windows).
    static QString coreProgramName();
    static QString clientProgramName();

    // The reg.exe lines recorded so far, without the program path.
    QList<QStringList> regCommands() const;
    QList<QStringList> httpApplyCommands() const;
    QList<QStringList> pacApplyCommands() const;
    static QList<QStringList> clearCommands();
    // The reads of the three settings (before a clear of what points at us).
    static QList<QStringList> queryCommands();

    QTemporaryDir dir;
    std::shared_ptr<RecordingCommandRunner> runner = std::make_shared<RecordingCommandRunner>();
    quint16 mixedPort;
    quint16 controllerPort;
    quint16 pacPort;
    QString ipEchoUrl;
    TunnelService::Timings timings;

private:
    QList<QByteArray> m_setNames;
};

// Records every status the service publishes, in order (repeats folded).
class StatusTrail : public QObject {
    Q_OBJECT
public:
    explicit StatusTrail(TunnelService *service);
    QList<TunnelStatus> statuses;
    int notifications = 0;
};
