// Building a full rules-mode configuration: eight candidates, 2,000
// subscription rules, 500 custom rules and 20 modules.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "services/singbox_config.h"

namespace {

// Builds the inputs once: the eight candidates and a rules-mode request whose rule lists together
// hold 2,000 subscription entries, 500 custom entries and 200 module rules.
struct Inputs {
    QList<Server> candidates;
    ConnectRequest request;

    Inputs()
    {
        // Index 7 repeats "vless" so that the one REALITY candidate set at i == 7 is a vless
        // server; odd indices use "ws" and even ones "tcp".
        const char *types[] = {"vless", "vmess", "trojan", "ss", "hysteria2", "tuic", "anytls", "vless"};
        for (int i = 0; i < 8; ++i) {
            Json m = {
                {"id", i + 1},          {"name", "node"},          {"host", "n" + std::to_string(i) + ".example.com"},
                {"port", 443},          {"type", types[i]},        {"uuid", "11111111-2222-3333-4444-555555555555"},
                {"password", "secret"}, {"cipher", "aes-128-gcm"}, {"network", i % 2 ? "ws" : "tcp"},
                {"path", "/ws"},        {"sni", "sni.example.com"}};
            if (i == 7) {
                m["tls"] = "reality";
                m["reality_pbk"] = "key";
                m["reality_short_id"] = "ab";
            }
            candidates.append(Server::fromJson(m));
        }
        QStringList subDirect, subProxy, customDirect, customProxy;
        for (int i = 0; i < 1000; ++i) {
            subDirect.append(i % 10 ? QStringLiteral(".direct%1.example.cn").arg(i)
                                    : QStringLiteral("10.%1.0.0/16").arg(i % 250));
            subProxy.append(i % 10 == 1   ? QStringLiteral("KEYWORD:kw%1").arg(i)
                            : i % 10 == 2 ? QStringLiteral("91.%1.0.0/16").arg(i % 250)
                                          : QStringLiteral(".proxy%1.example.com").arg(i));
        }
        for (int i = 0; i < 250; ++i) {
            customDirect.append(QStringLiteral("corp%1.example").arg(i));
            // Mixed-case names, so whatever case handling the builder does is part of the measured
            // work.
            customProxy.append(QStringLiteral("Site%1.Example.org").arg(i));
        }
        QList<ModuleRule> modules;
        // Twenty modules of ten rules each give 200 rules. Odd r gives DOMAIN-SUFFIX and even r
        // gives DOMAIN; r = 0, 3, 6 and 9 give PROXY and the other six give REJECT.
        for (int i = 0; i < 20; ++i) {
            for (int r = 0; r < 10; ++r)
                modules.append(ModuleRule{r % 2 ? QStringLiteral("DOMAIN-SUFFIX") : QStringLiteral("DOMAIN"),
                                          QStringLiteral("m%1-%2.example").arg(i).arg(r),
                                          r % 3 ? QStringLiteral("REJECT") : QStringLiteral("PROXY")});
        }
        AppRoute proxied;
        proxied.domains = {QStringLiteral("telegram.org"), QStringLiteral("t.me")};
        AppRoute direct;
        direct.action = QStringLiteral("direct");
        direct.domains = {QStringLiteral("steampowered.com")};
        QMap<QString, QString> paths;
        paths.insert(QStringLiteral("geosite-cn"), QStringLiteral("C:/Users/u/Documents/rule_sets/geosite-cn.srs"));
        paths.insert(QStringLiteral("geoip-cn"), QStringLiteral("C:/Users/u/Documents/rule_sets/geoip-cn.srs"));
        request.appRoutes = {proxied, direct};
        request.customDirectRules = customDirect;
        request.customProxyRules = customProxy;
        request.proxyMode = ProxyMode::rules;
        request.ruleSetPaths = paths;
        request.serviceDomains = {QStringLiteral("panel.example.net"), QStringLiteral("sub.example.net")};
        request.subscriptionDirectRules = subDirect;
        request.subscriptionProxyRules = subProxy;
        request.tunMode = true;
        request.userUuid = QStringLiteral("acc");
        request.moduleRules = modules;
    }
};

void BM_BuildAutoSelectRulesMode(benchmark::State &state)
{
    // Static, so the inputs are built once, outside the timed loop, and shared by every iteration.
    static const Inputs in;
    size_t bytes = 0;
    for (auto _ : state) {
        const QString text = SingboxConfig::buildAutoSelect(in.candidates, in.request);
        // Only the last iteration's size survives; every iteration builds from the same inputs.
        bytes = size_t(text.size());
        benchmark::DoNotOptimize(text);
    }
    // The length in QString units of the built configuration.
    state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_BuildAutoSelectRulesMode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Drops every Qt log message, so any logging by the builder stays out of the benchmark's
    // report.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
