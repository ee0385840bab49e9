// PAC script generation from a 10,000-domain list.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "services/pac_service.h"

namespace {

void BM_GeneratePac10k(benchmark::State &state)
{
    QStringList proxy;
    // i % 97 makes the second label repeat: i = 100 gives Host100.Example-Site3.com. The list is
    // built once, before timing.
    for (int i = 0; i < 10000; ++i)
        proxy.append(QStringLiteral("Host%1.Example-Site%2.com").arg(i).arg(i % 97));
    const QStringList direct = {QStringLiteral("corp.example"), QStringLiteral("intranet.example")};
    for (auto _ : state) {
        const QString script = PacService::generatePac(direct, proxy);
        benchmark::DoNotOptimize(script);
    }
}
BENCHMARK(BM_GeneratePac10k)->Unit(benchmark::kMillisecond);

void BM_ParseShippedList(benchmark::State &state)
{
    for (auto _ : state) {
        // The ":/" prefix reads from the Qt resource system; reading happens inside the loop, so
        // it is timed together with parsing.
        const QStringList domains = PacService::parseProxyTxtSync(QStringLiteral(":/assets/rule_sets/proxy.txt"));
        benchmark::DoNotOptimize(domains);
    }
}
BENCHMARK(BM_ParseShippedList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Discards every Qt log message so service output does not mix with the benchmark report.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
