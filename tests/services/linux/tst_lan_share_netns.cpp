// LAN sharing seen from a second machine: the test moves itself into a
// network namespace of its own (the "machine", running the client and the
// stand-in core), makes a second one (the "LAN host") and joins the two by a
// virtual cable. Through the shared proxy the LAN host reaches other hosts
// of the LAN, never the machine's own services (loopback, its own address,
// the core's control interface); the machine itself keeps every destination.
// Needs the right to make network namespaces (root); skips without it.

#include "services/tunnel_service.h"
#include "support/run_task.h"
#include "support/standin_core_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWait = 15000;
const QString kMachine = QStringLiteral("10.231.0.1");
const QString kLanHost = QStringLiteral("10.231.0.2");

bool s_ownNamespace = false;

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kWait) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << p.readAllStandardError();
        return false;
    }
    return true;
}

// A TCP socket made inside the network namespace of process `pid` (it
// stays there whichever namespace uses it later).
int socketIn(qint64 pid)
{
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other =
        ::open(QStringLiteral("/proc/%1/ns/net").arg(pid).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && other >= 0 && ::setns(other, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::setns(own, CLONE_NEWNET) != 0)
            qFatal("could not go back to the test's own network namespace");
    }
    if (own >= 0)
        ::close(own);
    if (other >= 0)
        ::close(other);
    return fd;
}

sockaddr_in addressOf(const QString &ip, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr);
    return a;
}

// Answers "hello <name>" to whatever connects, then closes.
class Greeter : public QTcpServer {
public:
    explicit Greeter(QString name) : m_name(std::move(name))
    {
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                s->write("hello " + m_name.toUtf8());
                s->disconnectFromHost();
            }
        });
    }

private:
    QString m_name;
};

} // namespace

class TestLanShareNetns : public QObject {
    Q_OBJECT

    QProcess m_lanHost; // holds the second namespace
    std::unique_ptr<StandinCoreFixture> m_fixture;
    std::unique_ptr<TunnelService> m_service;
    Greeter m_loopback{QStringLiteral("loopback")};
    Greeter m_ownAddress{QStringLiteral("own address")};
    Greeter m_other{QStringLiteral("other host")};

    // What a CONNECT through the shared proxy gives: the greeting, or "" when
    // the connection was refused. `fd` is a fresh socket of either side.
    QByteArray connectThrough(int fd, const QString &proxy, const QString &target)
    {
        const sockaddr_in a = addressOf(proxy, m_fixture->mixedPort);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            return "(no connection to the proxy)";
        }
        QTcpSocket socket;
        socket.setSocketDescriptor(fd);
        socket.write("CONNECT " + target.toUtf8() + " HTTP/1.1\r\nHost: " + target.toUtf8() + "\r\n\r\n");
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                // The greeter closes after its line, the share after a refusal.
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            kWait);
        got += socket.readAll();
        const qsizetype body = got.indexOf("\r\n\r\n");
        if (!got.startsWith("HTTP/1.1 200") || body < 0)
            return {};
        return got.mid(body + 4);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!s_ownNamespace)
            QSKIP("no network namespace of the test's own (needs root)");
        QVERIFY(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
        m_lanHost.start(QStringLiteral("unshare"),
                        {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("600")});
        QVERIFY(m_lanHost.waitForStarted(kWait));
        const qint64 pid = m_lanHost.processId();
        const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(pid)) != own &&
                                     !QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(pid)).isEmpty(),
                                 kWait);
        const QString in = QString::number(pid);
        QVERIFY(run(QStringLiteral("ip"),
                    {"link", "add", "orvex-a", "type", "veth", "peer", "name", "orvex-b", "netns", in}));
        QVERIFY(run(QStringLiteral("ip"), {"addr", "add", kMachine + "/24", "dev", "orvex-a"}));
        QVERIFY(run(QStringLiteral("ip"), {"link", "set", "orvex-a", "up"}));
        QVERIFY(run(QStringLiteral("nsenter"), {"-t", in, "-n", "ip", "link", "set", "lo", "up"}));
        QVERIFY(
            run(QStringLiteral("nsenter"), {"-t", in, "-n", "ip", "addr", "add", kLanHost + "/24", "dev", "orvex-b"}));
        QVERIFY(run(QStringLiteral("nsenter"), {"-t", in, "-n", "ip", "link", "set", "orvex-b", "up"}));

        QVERIFY(m_loopback.listen(QHostAddress::LocalHost));
        QVERIFY(m_ownAddress.listen(QHostAddress(kMachine)));
        // The other host of the LAN listens in its own namespace.
        const int listener = socketIn(pid);
        QVERIFY(listener >= 0);
        const sockaddr_in any = addressOf(kLanHost, 0);
        QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0);
        QVERIFY(::listen(listener, 8) == 0);
        QVERIFY(m_other.setSocketDescriptor(listener));

        m_fixture = std::make_unique<StandinCoreFixture>();
        m_fixture->setScenario("STANDIN_CORE_LISTEN_AS_WRITTEN", "1");
        m_fixture->setScenario("STANDIN_CORE_ALLOW_REMOTE", "1");
        m_fixture->timings.statsDelayMs = 60000;
        m_fixture->timings.ipDelayMs = 60000;
        m_service = m_fixture->makeService();
        ConnectRequest request;
        request.lanProxy = true;
        request.proxyMode = ProxyMode::global;
        runTask(m_service->connect(StandinCoreFixture::server(QStringLiteral("n1")), request));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), TunnelStatus::connected, kWait);
    }

    void cleanupTestCase()
    {
        if (m_service)
            runTask(m_service->disconnect());
        m_service.reset();
        m_fixture.reset();
        if (m_lanHost.state() != QProcess::NotRunning) {
            m_lanHost.kill();
            m_lanHost.waitForFinished(kWait);
        }
    }

    void shareReachesOnlyWhatItShould_data()
    {
        QTest::addColumn<bool>("fromLan");
        QTest::addColumn<QString>("proxy"); // the proxy's address the client uses
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("expected");
        const quint16 loop = m_loopback.serverPort();
        const quint16 own = m_ownAddress.serverPort();
        const quint16 other = m_other.serverPort();
        const QString lo = QStringLiteral("127.0.0.1:%1");
        QTest::newRow("LAN host to another LAN host")
            << true << kMachine << QStringLiteral("%1:%2").arg(kLanHost).arg(other) << QByteArray("hello other host");
        QTest::newRow("LAN host to the machine's loopback") << true << kMachine << lo.arg(loop) << QByteArray();
        QTest::newRow("LAN host to localhost")
            << true << kMachine << QStringLiteral("localhost:%1").arg(loop) << QByteArray();
        QTest::newRow("LAN host to the machine's own address")
            << true << kMachine << QStringLiteral("%1:%2").arg(kMachine).arg(own) << QByteArray();
        QTest::newRow("LAN host to the control interface")
            << true << kMachine << lo.arg(m_fixture->controllerPort) << QByteArray();
        QTest::newRow("machine to its loopback")
            << false << QStringLiteral("127.0.0.1") << lo.arg(loop) << QByteArray("hello loopback");
        QTest::newRow("machine through its own address to its loopback")
            << false << kMachine << lo.arg(loop) << QByteArray("hello loopback");
        QTest::newRow("machine to its own address")
            << false << QStringLiteral("127.0.0.1") << QStringLiteral("%1:%2").arg(kMachine).arg(own)
            << QByteArray("hello own address");
    }
    void shareReachesOnlyWhatItShould()
    {
        QFETCH(bool, fromLan);
        QFETCH(QString, proxy);
        QFETCH(QString, target);
        QFETCH(QByteArray, expected);
        const int fd = fromLan ? socketIn(m_lanHost.processId()) : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QCOMPARE(connectThrough(fd, proxy, target), expected);
    }
};

int main(int argc, char **argv)
{
    // Before anything else runs: the whole test, and every program it
    // starts, lives in this namespace.
    s_ownNamespace = ::unshare(CLONE_NEWNET) == 0;
    QCoreApplication app(argc, argv);
    TestLanShareNetns test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lan_share_netns.moc"
