// Opening the rules tab over stored custom rules: the tab is built (its
// entries read from the preferences file), shown in the 960 x 680 window and
// painted once. The tab with no custom rules is the floor of the same run;
// each figure's ratio to it says what the stored rules cost. The rules are
// split between the proxy and the direct list, as a restored backup leaves
// them. rss_mb is the process's resident memory with the tab open. The
// import figures merge a backup's rules into the open tab; the connect
// figures write the configuration and the PAC script from them.

#include "pages/home/home_fixture.h"
#include "pages/rules/rules_page.h"
#include "providers/settings_providers.h"
#include "services/pac_service.h"
#include "services/singbox_config.h"
#include "support/run_task.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QStandardPaths>

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// About 12 bytes a rule, as in the backups users restore.
QStringList rules(int count, const QString &tld)
{
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("s%1.ex.%2").arg(i).arg(tld);
    return out;
}

void BM_OpenRulesTab(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QStringList proxy = rules(count / 2, QStringLiteral("com"));
    const QStringList direct = rules(count - count / 2, QStringLiteral("cn"));
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            HomeSetup setup;
            PageFixture f(setup.overrides());
            f.prefs->setStringList(QStringLiteral("orvex_proxy_rules"), proxy);
            f.prefs->setStringList(QStringLiteral("orvex_direct_rules"), direct);
            QApplication::processEvents();
            state.ResumeTiming();

            auto *page = new RulesPage(nullptr, f.container.get());
            f.stack->setRoot(QStringLiteral("rules"), page);
            QApplication::processEvents();
            benchmark::DoNotOptimize(page->grab());

            state.PauseTiming();
            rss = residentMegabytes();
        }
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_OpenRulesTab)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A restored backup's rules merged into the lists while the tab is open:
// one rule at a time (each a change of the list and a write of the
// preferences file, as the import did) or all at once (addAll).
void BM_ImportRulesIntoOpenTab(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool atOnce = state.range(1) != 0;
    const QStringList imported = rules(count, QStringLiteral("com"));
    for (auto _ : state) {
        state.PauseTiming();
        {
            HomeSetup setup;
            PageFixture f(setup.overrides());
            auto *page = new RulesPage(nullptr, f.container.get());
            f.stack->setRoot(QStringLiteral("rules"), page);
            QApplication::processEvents();
            auto notifier = f.container->notifier(customProxyRulesProvider);
            state.ResumeTiming();

            if (atOnce) {
                runTask(notifier->addAll(imported));
            } else {
                for (const QString &rule : imported)
                    runTask(notifier->add(rule));
            }
            QApplication::processEvents();
            benchmark::DoNotOptimize(page->grab());

            state.PauseTiming();
        }
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportRulesIntoOpenTab)
    ->ArgNames({"rules", "at_once"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a connect does with the stored rules: the core's configuration and
// the PAC script written from them. Both should grow in step with the rules.
void BM_ConnectWritesRules(benchmark::State &state)
{
    const int count = int(state.range(0));
    Json m = {{"id", 1},     {"name", "node"},  {"host", "n.example.com"},
              {"port", 443}, {"type", "vless"}, {"uuid", "11111111-2222-3333-4444-555555555555"}};
    const Server server = Server::fromJson(m);
    ConnectRequest request;
    request.customProxyRules = rules(count / 2, QStringLiteral("com"));
    request.customDirectRules = rules(count - count / 2, QStringLiteral("cn"));
    for (auto _ : state) {
        const QString config = SingboxConfig::build(server, request);
        const QString script = PacService::generatePac(request.customDirectRules, request.customProxyRules);
        benchmark::DoNotOptimize(config);
        benchmark::DoNotOptimize(script);
    }
}
BENCHMARK(BM_ConnectWritesRules)->Arg(0)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
