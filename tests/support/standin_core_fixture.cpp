#include "support/standin_core_fixture.h"

#include "platform/system_proxy/reg_system_proxy.h"
#include "services/rule_set_service.h"
#include "support/run_task.h"
#include "support/test_process.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>

#include <tlhelp32.h>
#endif

namespace {
const QString kReg = QStringLiteral("C:\\Windows\\System32\\reg.exe");
const QString kKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
const QString kBypass =
    QStringLiteral("127.*;10.*;192.168.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
                   "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;<local>");
} // namespace

LoopbackEchoServer::LoopbackEchoServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose; port() reports the one chosen.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // The request accumulates in a dynamic property across readyRead calls until the
                // blank line ending the head arrives; any body is not waited for.
                QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                socket->setProperty("head", head);
                if (head.indexOf("\r\n\r\n") < 0 || socket->property("done").toBool())
                    return;
                // Marks the socket answered, so later data on the same connection neither counts
                // as a request nor gets a second reply.
                socket->setProperty("done", true);
                ++m_requests;
                // The target is the second space-separated token of the request line, so GET /ip
                // HTTP/1.1 gives /ip; prefixes decide the reply, so /ipx also counts as /ip.
                const QByteArray target = head.split(' ').value(1);
                QByteArray body = "hello";
                QByteArray type = "text/plain";
                int delay = 0;
                if (target.startsWith("/ip")) {
                    body = QByteArray("{\"ip\":\"") + echoedIp + "\"}";
                    type = "application/json";
                    delay = ipDelayMs;
                } else if (target.startsWith("/big")) {
                    body = QByteArray(bigSize, 'x');
                }
                const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                         "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body;
                // The socket is the timer's context, so if the socket is deleted first the delayed
                // reply is dropped; only /ip has a nonzero delay.
                QTimer::singleShot(delay, socket, [socket, reply] {
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
            });
        }
    });
}

quint16 LoopbackEchoServer::port() const { return m_server->serverPort(); }

StandinCoreFixture::StandinCoreFixture() : mixedPort(freePort()), controllerPort(freePort()), pacPort(freePort())
{
    // Rule sets go to the fixture's temporary folder.
    RuleSetService::setDocumentsDir(dir.path());
    timings.startTimeoutMs = 4000;
    timings.autoSelectStartTimeoutMs = 5000;
    timings.ipDelayMs = 100;
    timings.statsDelayMs = 200;
    timings.pollIntervalMs = 100;
    timings.pingTimeoutMs = 1000;
    ipEchoUrl = QStringLiteral("http://127.0.0.1:1/ip");
}

StandinCoreFixture::~StandinCoreFixture()
{
    // Removes each variable set through setScenario, so cores started by later fixtures do not see
    // them.
    for (const QByteArray &name : std::as_const(m_setNames))
        qunsetenv(name.constData());
}

quint16 StandinCoreFixture::freePort()
{
    // A free port for another process (the stand-in core) to bind later. Not
    // one the system picks: those come from its ephemeral range (32768-60999
    // on Linux, 49152-65535 on Windows), from which every outgoing connection
    // of the tests running beside this one takes its port too, so one could
    // be taken before the core binds it. Below that range only the tests'
    // own picks compete, and those are spread at random.
    static QList<quint16> handedOut;
    for (;;) {
        // bounded excludes the upper end, so picks fall in 20000 to 31999.
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        if (handedOut.contains(port))
            continue;
        // The probe closes when it leaves scope, so the port is only checked to be bindable now
        // and is left free for the core.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, port))
            continue;
        handedOut.append(port);
        return port;
    }
}

QString StandinCoreFixture::standinPath() { return TestProcess::programPath(QStringLiteral("standin_core")); }

// Builds a vless server from a JSON map with a fixed uuid, so servers made here differ only in
// name, host, port and id.
Server StandinCoreFixture::server(const QString &name, const QString &host, int port, qint64 id)
{
    Json map = Json::object();
    map["id"] = id;
    map["name"] = name.toStdString();
    map["type"] = "vless";
    map["host"] = host.toStdString();
    map["port"] = port;
    map["uuid"] = "4b1a4c3e-7f3c-4d53-9b0a-3c1f1b7a9e21";
    return Server::fromJson(map);
}

TunnelService::Options StandinCoreFixture::options() const
{
    TunnelService::Options options;
    options.singboxPath = standinPath();
    options.configPath = dir.filePath(QStringLiteral("orvex_singbox_debug.json"));
    options.ipEchoUrl = ipEchoUrl;
    options.mixedPort = mixedPort;
    options.controllerPort = controllerPort;
    options.pacPort = pacPort;
    // The system proxy issues its reg.exe lines through the fixture's shared recording runner,
    // which regCommands reads back.
    options.systemProxy = std::make_shared<RegSystemProxy>(runner, kReg);
    options.clearStaleProxyAtStart = false;
    options.timings = timings;
    return options;
}

void StandinCoreFixture::setScenario(const char *name, const QByteArray &value)
{
    qputenv(name, value);
    // A name set twice is kept twice; the destructor then unsets it twice, which has no further
    // effect.
    m_setNames.append(name);
}

void StandinCoreFixture::connect(TunnelService &service, const Server &server, bool pacMode, ProxyMode mode,
                                 bool tunMode)
{
    ConnectRequest request;
    request.pacMode = pacMode;
    request.proxyMode = mode;
    request.tunMode = tunMode;
    // Blocks in runTask until the connect task ends.
    runTask(service.connect(server, request));
}

void StandinCoreFixture::connectAutoSelect(TunnelService &service, const QList<Server> &servers)
{
    runTask(service.connectAutoSelect(servers, ConnectRequest{}));
}

#ifdef Q_OS_WIN
int StandinCoreFixture::runningCores()
{
    const DWORD self = ::GetCurrentProcessId();
    const QString name = QFileInfo(standinPath()).fileName();
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Returns -1 when the process list cannot be read, so callers can tell a failure from zero
    // cores.
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (bool more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == self &&
            QString::fromWCharArray(entry.szExeFile).compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

QString StandinCoreFixture::coreProgramName() { return QStringLiteral("sing-box.exe"); }
QString StandinCoreFixture::clientProgramName() { return QStringLiteral("orvex.exe"); }
#else
int StandinCoreFixture::runningCores()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QString name = QFileInfo(standinPath()).fileName().left(15); // the kernel keeps 15 characters
    int count = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so split after ")".
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open)
            continue;
        // After ") " come the state and then the parent pid, so "42 (standin_core) S 7 ..." gives
        // S and 7; state Z marks a zombie, which is skipped.
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (line.mid(open + 1, close - open - 1) == name && rest.value(0) != QLatin1String("Z") &&
            rest.value(1) == self)
            ++count;
    }
    return count;
}

QString StandinCoreFixture::coreProgramName() { return QStringLiteral("sing-box"); }
QString StandinCoreFixture::clientProgramName() { return QStringLiteral("orvex"); }
#endif

QList<QStringList> StandinCoreFixture::regCommands() const
{
    QList<QStringList> lines;
    // Keeps only the arguments, dropping the program path, so the result compares directly with
    // the expected lists below.
    for (const RecordingCommandRunner::Call &call : runner->calls())
        lines << call.arguments;
    return lines;
}

QList<QStringList> StandinCoreFixture::httpApplyCommands() const
{
    // The HTTP apply sequence in order: remove the PAC URL, enable the proxy, point it at the
    // mixed port, then set the bypass list.
    return {
        {"delete", kKey, "/v", "AutoConfigURL", "/f"},
        {"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"},
        {"add", kKey, "/v", "ProxyServer", "/t", "REG_SZ", "/d", QStringLiteral("127.0.0.1:%1").arg(mixedPort), "/f"},
        {"add", kKey, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", kBypass, "/f"}};
}

QList<QStringList> StandinCoreFixture::pacApplyCommands() const
{
    // PAC mode turns the manual proxy off and points AutoConfigURL at the PAC port.
    return {{"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"},
            {"add", kKey, "/v", "AutoConfigURL", "/t", "REG_SZ", "/d",
             QStringLiteral("http://127.0.0.1:%1/proxy.pac").arg(pacPort), "/f"}};
}

QList<QStringList> StandinCoreFixture::queryCommands()
{
    return {{"query", kKey, "/v", "ProxyEnable"},
            {"query", kKey, "/v", "ProxyServer"},
            {"query", kKey, "/v", "AutoConfigURL"}};
}

QList<QStringList> StandinCoreFixture::clearCommands()
{
    return {{"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"},
            {"delete", kKey, "/v", "AutoConfigURL", "/f"}};
}

StatusTrail::StatusTrail(TunnelService *service)
{
    QObject::connect(service, &TunnelServiceBase::changed, this, [this, service] {
        ++notifications;
        // Every change counts as a notification, but a status equal to the last one recorded is
        // not appended again, so A, A, B, A gives A, B, A.
        if (statuses.isEmpty() || statuses.last() != service->status())
            statuses.append(service->status());
    });
}
