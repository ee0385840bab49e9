// Soak: the real client (its own start-up, the stand-in service program on
// loopback, the stand-in core) signed in to an account of 500 nodes,
// connected, the core's traffic stream at about 1000 lines a second, and the
// node list's latency test run over the 500 nodes every 30 seconds, as a
// user opens the sheet and presses its button, and the customer chat opened
// and closed once in each period (its page runs in the page helper, which
// must be gone again). Memory, descriptors and live objects are sampled after
// a warm-up and every 30 seconds after it, so a leak shows as a figure that
// keeps climbing.
//
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 build/bench/bench_soak
//
// ORVEX_SOAK_SECONDS shortens the 10 minutes (600) for a quick check.

#include "soak_figures.h"

#include "app/orvex_app.h"
#include "bench_event_loop.h"
#include "pages/customer_service/customer_service_page.h"
#include "pages/home/home_page.h"
#include "pages/home/node_bar.h"
#include "pages/home/node_sheet.h"
#include "pages/home/tunnel_card.h"
#include "pages/main_shell.h"
#include "pages/router.h"
#include "platform/gui/web_view/web_view.h"
#include "providers/server_providers.h"
#include "services/tunnel_service_base.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "widgets/app_bar.h"
#include "widgets/bottom_sheet.h"
#include "widgets/crisp_bubble.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kNodes = 500;
constexpr int kPeriodMs = 30000;
// How often a wait looks again: every 20 ms is plenty for waits of seconds.
constexpr int kStepMs = 20;
// A latency run ends within the probes' 5-second time-out plus the sheet's
// own work; one that has not ended by then is reported, not waited for.
constexpr int kLatencyRunLimitMs = 5 * 60 * 1000;

int soakSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ORVEX_SOAK_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 600;
}

struct LatencyRun {
    QString error; // empty when the run finished
    qint64 ms = 0;
    int answered = 0;
};

// Opens the node sheet from the home tab's node bar, presses "测延迟",
// waits until every probe ended and closes the sheet again.
LatencyRun runLatencyTest()
{
    LatencyRun run;
    HomePage *home = E2eClient::visible<HomePage>();
    if (!home || !home->tunnelCard()) {
        run.error = QStringLiteral("the home tab is not shown");
        return run;
    }
    QTest::mouseClick(home->tunnelCard()->nodeBar(), Qt::LeftButton);
    QPointer<NodeSheet> sheet;
    if (!waitUntil([&] { return (sheet = E2eClient::visible<NodeSheet>()) && sheet->rowCount() == kNodes; },
                   E2eClient::waitMs, kStepMs)) {
        run.error = QStringLiteral("the node sheet did not list the nodes");
        return run;
    }
    if (!waitUntil([&] { return sheet && sheet->latencyButton()->isEnabled(); }, E2eClient::waitMs, kStepMs)) {
        run.error = QStringLiteral("the latency button stayed disabled");
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(sheet->latencyButton(), Qt::LeftButton);
    if (!sheet->testingLatency()) {
        run.error = QStringLiteral("the latency test did not start");
        return run;
    }
    if (!waitUntil([&] { return !sheet || !sheet->testingLatency(); }, kLatencyRunLimitMs, kStepMs) || !sheet) {
        run.error = QStringLiteral("the latency test did not end");
        return run;
    }
    run.ms = clock.elapsed();
    for (const std::optional<int> &ms : sheet->latencies())
        run.answered += ms.has_value() ? 1 : 0;
    if (BottomSheet *bottom = BottomSheet::of(sheet))
        bottom->close();
    if (!waitUntil([&] { return !sheet; }, E2eClient::waitMs, kStepMs))
        run.error = QStringLiteral("the node sheet stayed");
    return run;
}

struct WebRun {
    QString error; // empty when the page loaded and went again
    qint64 rssBeforeKb = 0;
    qint64 rssAfterKb = 0;
};

// Opens the customer chat from the chat bubble, waits until its page has
// loaded, closes it and waits until the page helper has ended.
WebRun runWebPage(E2eClient &e2e)
{
    WebRun run;
    MainShell *shell = e2e.app()->router()->mainShell();
    if (!shell || !shell->bubble() || !shell->bubble()->onTap) {
        run.error = QStringLiteral("no chat bubble");
        return run;
    }
    run.rssBeforeKb = ProcessFigures::read().rssKb;
    shell->bubble()->onTap();
    QPointer<_WindowsCustomerServicePage> chat;
    if (!waitUntil(
            [&] {
                return (chat = E2eClient::visible<_WindowsCustomerServicePage>()) && chat->webView() &&
                       !chat->loading();
            },
            E2eClient::waitMs, kStepMs) ||
        chat->failed()) {
        run.error = QStringLiteral("the chat page did not load");
        return run;
    }
    const qint64 helper = WebView::helperProcessId();
    QTest::mouseClick(chat->appBar()->leadingButton(), Qt::LeftButton);
    if (!waitUntil(
            [&] {
                return !chat && WebView::helperProcessId() == 0 &&
                       !QFile::exists(QStringLiteral("/proc/%1").arg(helper));
            },
            E2eClient::waitMs, kStepMs)) {
        run.error = QStringLiteral("the chat page or its helper stayed");
        return run;
    }
    runEventLoopFor(1000);
    run.rssAfterKb = ProcessFigures::read().rssKb;
    return run;
}

struct Sample {
    qint64 atMs = 0;
    ProcessFigures process;
    LiveObjects::Counts objects;
    qint64 trafficLine = 0; // the number of the last stream line the client took in
};

Sample takeSample(qint64 atMs, const TunnelServiceBase &tunnel)
{
    Sample s;
    s.atMs = atMs;
    s.process = ProcessFigures::read();
    s.objects = LiveObjects::count();
    // The stand-in core numbers its stream lines in "up" (STANDIN_CORE_TRAFFIC_NUMBERED).
    s.trafficLine = tunnel.uploadRate();
    return s;
}

void print(const Sample &s, int runs, const LatencyRun &last)
{
    std::printf(
        "soak %5llds  rss %7lld kB  fds %4d (sockets %4d)  QTimer %5d  sockets %4d  replies %3d  "
        "processes %2d  widgets %6d  QObjects %7d  traffic line %8lld  latency runs %3d (last %lld ms, %d/%d)\n",
        static_cast<long long>(s.atMs / 1000), static_cast<long long>(s.process.rssKb), s.process.fds,
        s.process.socketFds, s.objects.timers, s.objects.sockets, s.objects.replies, s.objects.processes,
        s.objects.widgets, s.objects.total, static_cast<long long>(s.trafficLine), runs,
        static_cast<long long>(last.ms), last.answered, kNodes);
    std::fflush(stdout);
}

// The classes whose live count changed most between two samples.
void printGrowth(const Sample &from, const Sample &to)
{
    QList<std::pair<int, QByteArray>> changes;
    QSet<QByteArray> classes(from.objects.byClass.keyBegin(), from.objects.byClass.keyEnd());
    classes.unite(QSet<QByteArray>(to.objects.byClass.keyBegin(), to.objects.byClass.keyEnd()));
    for (const QByteArray &name : std::as_const(classes)) {
        const int delta = to.objects.byClass.value(name) - from.objects.byClass.value(name);
        if (delta != 0)
            changes.append({delta, name});
    }
    std::sort(changes.begin(), changes.end(), [](const auto &a, const auto &b) {
        return std::abs(a.first) != std::abs(b.first) ? std::abs(a.first) > std::abs(b.first) : a.second < b.second;
    });
    std::printf("soak live objects, change from start to end by class:%s\n", changes.isEmpty() ? " none" : "");
    for (int i = 0; i < std::min(int(changes.size()), 15); ++i)
        std::printf("  %+6d %s (%d -> %d)\n", changes.at(i).first, changes.at(i).second.constData(),
                    from.objects.byClass.value(changes.at(i).second), to.objects.byClass.value(changes.at(i).second));
    std::fflush(stdout);
}

void setCounters(benchmark::State &state, const Sample &start, const Sample &end)
{
    const auto pair = [&state](const char *name, double a, double b) {
        state.counters[std::string(name) + "_start"] = a;
        state.counters[std::string(name) + "_end"] = b;
    };
    pair("rss_kb", double(start.process.rssKb), double(end.process.rssKb));
    pair("fds", start.process.fds, end.process.fds);
    pair("socket_fds", start.process.socketFds, end.process.socketFds);
    pair("qtimers", start.objects.timers, end.objects.timers);
    pair("qsockets", start.objects.sockets, end.objects.sockets);
    pair("replies", start.objects.replies, end.objects.replies);
    pair("processes", start.objects.processes, end.objects.processes);
    pair("widgets", start.objects.widgets, end.objects.widgets);
    pair("qobjects", start.objects.total, end.objects.total);
    const double seconds = double(end.atMs - start.atMs) / 1000.0;
    const double lines = double(end.trafficLine - start.trafficLine);
    state.counters["traffic_lines"] = lines;
    state.counters["traffic_lines_per_s"] = seconds > 0 ? lines / seconds : 0;
}

void BM_Soak(benchmark::State &state)
{
    const qint64 soakMs = qint64(soakSeconds()) * 1000;
    // About 1000 stream lines a second, each carrying its number.
    qputenv("STANDIN_CORE_TRAFFIC_INTERVAL_MS", "1");
    qputenv("STANDIN_CORE_TRAFFIC_NUMBERED", "1");
    E2eClient e2e;
    if (!e2e.setUp({QStringLiteral("--nodes"), QString::number(kNodes)}) || !e2e.start() || !e2e.signIn() ||
        !e2e.dismissAnnouncement()) {
        state.SkipWithError(qPrintable(e2e.error()));
        return;
    }
    Container &container = e2e.app()->container();
    if (!waitUntil([&] { return container.read(serversProvider).valueOr({}).size() == kNodes; }, E2eClient::waitMs,
                   kStepMs)) {
        state.SkipWithError("the subscription did not bring the 500 nodes");
        return;
    }
    if (!e2e.connectTunnel()) {
        state.SkipWithError(qPrintable(e2e.error()));
        return;
    }
    const std::shared_ptr<TunnelServiceBase> tunnel = container.read(tunnelServiceProvider);
    if (!waitUntil([&] { return tunnel->uploadRate() > 0; }, E2eClient::waitMs, kStepMs)) {
        state.SkipWithError("no traffic line reached the client");
        return;
    }

    for (auto _ : state) {
        // Warm-up: the first latency run, then the rest of its period.
        QElapsedTimer period;
        period.start();
        LatencyRun last = runLatencyTest();
        if (!last.error.isEmpty()) {
            state.SkipWithError(qPrintable(last.error));
            return;
        }
        WebRun web = runWebPage(e2e);
        if (!web.error.isEmpty()) {
            state.SkipWithError(qPrintable(web.error));
            return;
        }
        const WebRun firstWeb = web;
        runEventLoopFor(int(std::max<qint64>(0, kPeriodMs - period.elapsed())));

        QElapsedTimer soak;
        soak.start();
        const Sample start = takeSample(0, *tunnel);
        int runs = 1;
        qint64 slowestMs = last.ms;
        print(start, runs, last);
        Sample end = start;
        // Every sample is taken at the same point of its period: just
        // before the next run would start.
        do {
            period.restart();
            last = runLatencyTest();
            ++runs;
            if (!last.error.isEmpty()) {
                state.SkipWithError(qPrintable(last.error));
                return;
            }
            slowestMs = std::max(slowestMs, last.ms);
            web = runWebPage(e2e);
            if (!web.error.isEmpty()) {
                state.SkipWithError(qPrintable(web.error));
                return;
            }
            std::printf("soak web page: rss %lld kB before, %lld kB after it closed\n",
                        static_cast<long long>(web.rssBeforeKb), static_cast<long long>(web.rssAfterKb));
            runEventLoopFor(int(std::max<qint64>(0, kPeriodMs - period.elapsed())));
            end = takeSample(soak.elapsed(), *tunnel);
            print(end, runs, last);
        } while (soak.elapsed() + kPeriodMs / 2 < soakMs);
        printGrowth(start, end);
        setCounters(state, start, end);
        state.counters["latency_runs"] = runs;
        state.counters["latency_run_ms_max"] = double(slowestMs);
        state.counters["answered_last"] = last.answered;
        state.counters["web_rss_kb_first_before"] = double(firstWeb.rssBeforeKb);
        state.counters["web_rss_kb_first_after"] = double(firstWeb.rssAfterKb);
        state.counters["web_rss_kb_last_after"] = double(web.rssAfterKb);
    }
}
BENCHMARK(BM_Soak)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const bool tracking = LiveObjects::install();
    {
        QApplication app(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
        if (!tracking)
            std::fprintf(stderr, "bench_soak: Qt's hook table is not there; live objects read 0\n");
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // The hooks go before the application's own objects do.
        if (tracking)
            LiveObjects::uninstall();
    }
    return 0;
}
