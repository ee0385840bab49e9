// Tunnel engine figures: connect until the core's process runs, 500 TCP
// pings at once, and the client's idle cost while connected.

#include "bench_event_loop.h"
#include "services/tunnel_service.h"
#include "support/standin_core_fixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <ctime>
#include <memory>

namespace {

// connect() completes once the configuration is built and written and the
// core's process runs; the core's own start-up is not part of it.
void BM_ConnectUntilProcessStarted(benchmark::State &state)
{
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    const Server server = StandinCoreFixture::server(QStringLiteral("bench"));
    for (auto _ : state) {
        QCoro::waitFor(service->connect(server, ConnectRequest{}));
        state.PauseTiming();
        if (!waitUntil([&] { return service->status() == TunnelStatus::connected; }, 10000))
            state.SkipWithError("core did not start");
        QCoro::waitFor(service->disconnect());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConnectUntilProcessStarted)->Unit(benchmark::kMillisecond)->Iterations(20);

// 500 servers at once: a third accept, a third refuse, a third never answer
// (a listener whose queue is full drops their connection requests), so the
// whole measurement is bounded by the 3-second time-out.
void BM_Ping500(benchmark::State &state)
{
    QTcpServer accepting;
    accepting.listen(QHostAddress::LocalHost, 0);
    accepting.setMaxPendingConnections(1000);
    QTcpServer full;
    full.listen(QHostAddress::LocalHost, 0);
    full.setMaxPendingConnections(1);
    full.pauseAccepting();
    const quint16 refused = StandinCoreFixture::freePort();
    QList<Server> servers;
    for (int i = 0; i < 500; ++i) {
        const quint16 port = i % 3 == 0 ? accepting.serverPort() : i % 3 == 1 ? refused : full.serverPort();
        servers << StandinCoreFixture::server(QStringLiteral("s%1").arg(i), QStringLiteral("127.0.0.1"), port, i);
    }
    int answered = 0;
    for (auto _ : state) {
        const QList<std::optional<int>> times = QCoro::waitFor(TunnelService::_pingAll(servers, 3000));
        answered = int(std::count_if(times.begin(), times.end(), [](const auto &t) { return t.has_value(); }));
        state.PauseTiming();
        while (QTcpSocket *socket = accepting.nextPendingConnection())
            delete socket;
        state.ResumeTiming();
    }
    state.counters["answered"] = answered;
}
BENCHMARK(BM_Ping500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// CPU time of this process per second of wall time while connected (the
// 1-second ticker and the traffic stream); the core runs in its own process.
void BM_IdleWhileConnected(benchmark::State &state)
{
    StandinCoreFixture fixture;
    fixture.timings.statsDelayMs = 0;
    fixture.timings.ipDelayMs = 0;
    auto service = fixture.makeService();
    int notifications = 0;
    QObject::connect(service.get(), &TunnelServiceBase::changed, [&] { ++notifications; });
    QCoro::waitFor(service->connect(StandinCoreFixture::server(QStringLiteral("bench")), ConnectRequest{}));
    if (!waitUntil([&] { return service->status() == TunnelStatus::connected; }, 10000)) {
        state.SkipWithError("core did not start");
        return;
    }
    runEventLoopFor(1500); // let the stream open
    double percent = 0;
    for (auto _ : state) {
        notifications = 0;
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer wall;
        wall.start();
        runEventLoopFor(10000);
        const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        percent = 100.0 * cpuMs / double(wall.elapsed());
    }
    state.counters["cpu_percent"] = percent;
    state.counters["notifications_10s"] = notifications;
    QCoro::waitFor(service->disconnect());
}
BENCHMARK(BM_IdleWhileConnected)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
