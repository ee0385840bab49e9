// Automatic selection's pings over a large account: 5,000 nodes, half of
// them answering, a quarter refusing and a quarter never answering (their
// connection requests are dropped, so each waits for its 3-second time-out).
// Figures: the wall time of the whole run, the most descriptors the process
// held during it (sampled every 2 ms) and how many nodes were measured.

#include "services/tunnel_service.h"
#include "support/standin_core_fixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// A listener that never accepts on its own; `backlog` connections complete
// in the system's queue, later ones are dropped until drained.
struct RawListener {
    int fd = -1;
    quint16 port = 0;
    explicit RawListener(int backlog)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, backlog);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~RawListener() { ::close(fd); }
    void drain() const
    {
        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0;)
            ::close(c);
    }
};

void BM_AutoSelectPings5000(benchmark::State &state)
{
    RawListener answering(4096);
    RawListener silent(0);
    const quint16 refused = StandinCoreFixture::freePort();
    QList<Server> servers;
    for (int i = 0; i < 5000; ++i) {
        const quint16 port = i % 2 == 0 ? answering.port : i % 4 == 1 ? refused : silent.port;
        servers << StandinCoreFixture::server(QStringLiteral("s%1").arg(i), QStringLiteral("127.0.0.1"), port, i);
    }
    int measured = 0;
    int most = 0;
    const int before = openDescriptors();
    for (auto _ : state) {
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&most] { most = std::max(most, openDescriptors()); });
        sample.start(2);
        const QList<std::optional<int>> times = QCoro::waitFor(TunnelService::_pingAll(servers, 3000));
        sample.stop();
        measured = int(std::count_if(times.begin(), times.end(), [](const auto &t) { return t.has_value(); }));
        state.PauseTiming();
        answering.drain();
        silent.drain();
        state.ResumeTiming();
    }
    state.counters["measured"] = measured;
    state.counters["answering"] = 2500;
    state.counters["most_descriptors"] = most;
    state.counters["descriptors_before"] = before;
}
BENCHMARK(BM_AutoSelectPings5000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
