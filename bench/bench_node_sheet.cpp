// The node sheet of a 500-node account: opening it until its rows are
// painted, a latency run's longest block of the event loop while stand-in
// probes answer one by one, and the memory after five runs against the
// first. Each figure has a floor in the same run: the same bottom sheet with
// a plain list of the 500 names, and the same probes awaited with no sheet.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_node_sheet --benchmark_repetitions=5
//
// Quote the medians; the machine is shared.

#include "bench_event_loop.h"
#include "pages/home/home_fixture.h"
#include "pages/home/node_sheet.h"
#include "soak_figures.h"
#include "support/run_task.h"
#include "widgets/bottom_sheet.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kNodes = 500;
// The stand-in probes answer over this span, one about every 3 ms.
constexpr int kAnswerSpanMs = 1500;

// Names over the whole flag table and some it does not know, with the kind
// of suffixes subscriptions carry.
QList<Server> nodes()
{
    static const char *const places[] = {"香港",   "台湾",   "日本", "新加坡", "韩国",     "美国 洛杉矶",
                                         "英国",   "德国",   "法国", "荷兰",   "澳大利亚", "加拿大",
                                         "俄罗斯", "土耳其", "印度", "巴西",   "阿根廷",   "Iceland"};
    QList<Server> list;
    for (int i = 0; i < kNodes; ++i) {
        const QString name = QStringLiteral("%1 %2 | IPLC 专线")
                                 .arg(QString::fromUtf8(places[i % std::size(places)]))
                                 .arg(i + 1, 3, 10, QLatin1Char('0'));
        list << server(i + 1, name, QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250), 1000 + i);
    }
    return list;
}

// A stand-in connect: node i answers after a delay spread over the span, one
// in ten fails.
QCoro::Task<std::optional<qint64>> standInProbe(int port)
{
    const int i = port - 1000;
    const int delay = (i * 37) % kAnswerSpanMs;
    co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
    if (i % 10 == 9)
        co_return std::nullopt;
    co_return qint64(20 + delay / 4);
}

// The longest gap between two turns of the event loop while it runs: a
// 0-ms timer notes the time of each turn.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

// The window and the entries of a signed-in account with 500 nodes, its
// list already fetched (the node bar has it before the sheet opens).
struct Account {
    HomeSetup setup;
    std::unique_ptr<PageFixture> f;
    Account()
    {
        setup.servers = nodes();
        f = std::make_unique<PageFixture>(setup.overrides());
        runTask(f->container->future(serversProvider));
        runEventLoopFor(100);
    }
};

SheetOptions sheetOptions()
{
    SheetOptions options;
    options.heightFraction = 0.67;
    return options;
}

// The rows the sheet lists now.
int listedRows(NodeSheet *sheet) { return sheet->rowCount(); }

// Paints the window now, layouts included, as its first frame would.
void paintNow(QWidget &window)
{
    QCoreApplication::sendPostedEvents();
    window.repaint();
}

void closeSheet(QWidget *content)
{
    QPointer<QWidget> guard = content;
    if (BottomSheet *sheet = BottomSheet::of(content))
        sheet->close();
    waitUntil([&] { return guard.isNull(); }, 5000);
    // Deletions meant for later turns have had them.
    runEventLoopFor(50);
}

NodeSheet *openNodeSheet(Account &a)
{
    auto *sheet = new NodeSheet(
        a.setup.servers->first().id, [](Server) {}, nullptr, a.f->container.get());
    BottomSheet::open(a.f->stack, sheet, sheetOptions());
    waitUntil([&] { return listedRows(sheet) == kNodes; }, 60000, 1);
    paintNow(a.f->window);
    return sheet;
}

// The floor: the same sheet holding a plain list view of the 500 names.
void BM_OpenFloor(benchmark::State &state)
{
    Account a;
    QStringList names;
    for (const Server &s : *a.setup.servers)
        names << s.name;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *view = new QListView;
        view->setModel(new QStringListModel(names, view));
        BottomSheet::open(a.f->stack, view, sheetOptions());
        paintNow(a.f->window);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        closeSheet(view);
    }
}
BENCHMARK(BM_OpenFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_OpenNodeSheet(benchmark::State &state)
{
    Account a;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        NodeSheet *sheet = openNodeSheet(a);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        closeSheet(sheet);
    }
}
BENCHMARK(BM_OpenNodeSheet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The floor: the same 500 stand-in probes awaited with no sheet open.
void BM_LatencyRunFloor(benchmark::State &state)
{
    Account a;
    Heartbeat beat;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        beat.start();
        int done = 0;
        std::vector<QCoro::Task<void>> runs;
        for (const Server &s : *a.setup.servers) {
            runs.push_back([](int port, int &done) -> QCoro::Task<void> {
                co_await standInProbe(port);
                ++done;
            }(s.port, done));
        }
        waitUntil([&] { return done == kNodes; }, 60000, 1);
        runEventLoopFor(50);
        longest = beat.stopMs();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_LatencyRunFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// One run of "测延迟" over the open sheet: its wall time, and the longest
// block of the event loop from the press until the last result is shown.
struct LatencyRun {
    double ms = 0;
    double longestBlockMs = 0;
    bool finished = false;
};

LatencyRun runLatencyTest(NodeSheet *sheet)
{
    LatencyRun run;
    Heartbeat beat;
    QElapsedTimer clock;
    beat.start();
    runEventLoopFor(20);
    clock.start();
    // Pressed from inside the event loop, so the press's own work counts.
    QTimer::singleShot(0, sheet, [sheet] { sheet->latencyButton()->click(); });
    runEventLoopFor(1);
    run.finished = waitUntil([&] { return !sheet->testingLatency(); }, 120000, 1);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    runEventLoopFor(50);
    run.longestBlockMs = beat.stopMs();
    return run;
}

void BM_LatencyRunNodeSheet(benchmark::State &state)
{
    Account a;
    NodeSheet::setProbe([](QString, int port, int) { return standInProbe(port); });
    NodeSheet::setRandomSource([] { return 0.5; });
    NodeSheet *sheet = openNodeSheet(a);
    runEventLoopFor(300);
    LatencyRun run;
    for (auto _ : state) {
        run = runLatencyTest(sheet);
        if (!run.finished)
            state.SkipWithError("the latency test did not end");
        state.SetIterationTime(run.ms / 1e3);
    }
    state.counters["longest_block_ms"] = run.longestBlockMs;
    closeSheet(sheet);
    NodeSheet::setProbe({});
    NodeSheet::setRandomSource({});
}
BENCHMARK(BM_LatencyRunNodeSheet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Five times: open the sheet, run the latency test, close it, as a user
// does; the resident memory after the fifth against after the first.
void BM_FiveRunsMemory(benchmark::State &state)
{
    Account a;
    NodeSheet::setProbe([](QString, int port, int) { return standInProbe(port); });
    NodeSheet::setRandomSource([] { return 0.5; });
    const qint64 startKb = ProcessFigures::read().rssKb;
    qint64 firstKb = 0;
    qint64 fifthKb = 0;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            NodeSheet *sheet = openNodeSheet(a);
            runEventLoopFor(300);
            if (!runLatencyTest(sheet).finished)
                state.SkipWithError("the latency test did not end");
            closeSheet(sheet);
            runEventLoopFor(200);
            (i == 0 ? firstKb : fifthKb) = ProcessFigures::read().rssKb;
        }
    }
    state.counters["rss_first_run_mb"] = double(firstKb - startKb) / 1024.0;
    state.counters["rss_growth_1_to_5_mb"] = double(fifthKb - firstKb) / 1024.0;
    NodeSheet::setProbe({});
    NodeSheet::setRandomSource({});
}
BENCHMARK(BM_FiveRunsMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
