// Automatic selection pings every node, but never more at once than its
// bound: a large account does not pass the process's descriptor limit, so
// reachable nodes are measured and the client's other files and sockets
// keep working meanwhile. Each ping keeps its own time-out.

#include "services/tunnel_service.h"
#include "support/run_task.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// A TCP listener on 127.0.0.1 that never accepts: with a backlog of
// `backlog`, that many connects complete in the system's queue and later
// ones wait (their handshake is not answered) until the caller gives up.
class SilentListener {
public:
    explicit SilentListener(int backlog)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, backlog) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

QList<Server> nodes(int count, quint16 port)
{
    QList<Server> out;
    for (int i = 0; i < count; ++i) {
        Json m = Json::object();
        m["id"] = i + 1;
        m["name"] = "n" + std::to_string(i);
        m["host"] = "127.0.0.1";
        m["port"] = port;
        m["type"] = "vless";
        out << Server::fromJson(m);
    }
    return out;
}

} // namespace

class TstProbeBounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Pings that hang until their time-out: never more descriptors open
    // than the bound (and what the process held before).
    void pingsInFlightAreBounded()
    {
        SilentListener listener(0);
        QVERIFY(listener.port());
        const int before = openDescriptors();
        int most = before;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&most] { most = qMax(most, openDescriptors()); });
        sample.start(2);
        const QList<std::optional<int>> times =
            runTask(TunnelService::_pingAll(nodes(3 * TunnelService::maxPingsInFlight, listener.port()), 300), 120000);
        sample.stop();
        QCOMPARE(times.size(), 3 * TunnelService::maxPingsInFlight);
        QVERIFY2(most - before <= TunnelService::maxPingsInFlight + 16,
                 qPrintable(QStringLiteral("%1 descriptors at most, %2 before").arg(most).arg(before)));
        QVERIFY2(most - before >= TunnelService::maxPingsInFlight / 2, "the pings did not run side by side");
    }

    // Under a descriptor limit well below the node count, every reachable
    // node is measured.
    void reachableNodesAreMeasuredUnderTheDescriptorLimit()
    {
        SilentListener listener(4096); // handshakes complete in the queue
        QVERIFY(listener.port());
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &previous), 0);
        const rlimit tight{rlim_t(openDescriptors() + TunnelService::maxPingsInFlight + 64), previous.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        const auto restore = qScopeGuard([&previous] { setrlimit(RLIMIT_NOFILE, &previous); });
        const int count = 1500;
        const QList<std::optional<int>> times =
            runTask(TunnelService::_pingAll(nodes(count, listener.port()), 3000), 120000);
        QCOMPARE(times.size(), count);
        int measured = 0;
        for (const auto &t : times)
            measured += t.has_value();
        QCOMPARE(measured, count);
    }
};

QTEST_GUILESS_MAIN(TstProbeBounds)
#include "tst_probe_bounds.moc"
