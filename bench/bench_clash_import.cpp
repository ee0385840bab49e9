// Decrypting and converting a subscription: a large one (5,000 nodes, 2,000
// rules, about 2 MB) and a typical one (50 nodes).

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/crypto/crypto.h"
#include "platform/preferences/preferences_store.h"
#include "platform/secret_store/memory_secret_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString kSalt = QStringLiteral("bench-salt-0123456789abcdefghijklmnopqrs");
const QString kEmail = QStringLiteral("bench@orvex.test");

// `digitPasswords`: shadowsocks passwords written as bare digits, which
// makes the import read the document a second time for their written text.
bool digitPasswords = false;

QByteArray node(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray head = "  - name: \"🇭🇰 香港 " + n + " | IPLC 专线\"\n    server: n" + n + ".nodes.example.org\n    port: " +
                            QByteArray::number(10000 + i % 50000) + "\n";
    switch (i % 7) {
    case 0:
        return head + "    type: ss\n    cipher: chacha20-ietf-poly1305\n    password: " + (digitPasswords ? "0" : "ss-") + n +
               "\n    udp: true\n";
    case 1:
        return head + "    type: vmess\n    uuid: 5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a" + n.rightJustified(4, '0') +
               "\n    alterId: 0\n    cipher: auto\n    network: ws\n    tls: true\n    servername: cdn.example.org\n"
               "    ws-opts:\n      path: /ws" + n + "\n      headers:\n        Host: cdn.example.org\n";
    case 2:
        return head + "    type: trojan\n    password: trojan-" + n + "\n    sni: t.example.org\n    skip-cert-verify: false\n";
    case 3:
        return head + "    type: vless\n    uuid: 5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31\n    network: tcp\n    tls: false\n"
               "    flow: xtls-rprx-vision\n    servername: www.microsoft.com\n    client-fingerprint: chrome\n"
               "    reality-opts:\n      public-key: Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw\n      short-id: 6ba85179\n";
    case 4:
        return head + "    type: hysteria2\n    password: hy2-" + n + "\n    sni: h.example.org\n    up: 50 Mbps\n    down: 200 Mbps\n";
    case 5:
        return head + "    type: tuic\n    uuid: 5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31\n    password: p" + n +
               "\n    alpn: [h3]\n    congestion-controller: bbr\n";
    default:
        return head + "    type: anytls\n    password: any-" + n + "\n    sni: a.example.org\n    idle-session-timeout: 30\n";
    }
}

QByteArray subscription(int nodes, int rules)
{
    QByteArray y = "mixed-port: 7890\nmode: rule\nproxies:\n";
    for (int i = 0; i < nodes; ++i)
        y += node(i);
    y += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies: [DIRECT]\nrules:\n";
    for (int i = 0; i < rules; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 5) {
        case 0: y += "  - DOMAIN-SUFFIX,site" + n + ".example.cn,DIRECT\n"; break;
        case 1: y += "  - DOMAIN-KEYWORD,keyword" + n + ",Proxy\n"; break;
        case 2: y += "  - IP-CIDR,10." + QByteArray::number(i % 256) + ".0.0/16,DIRECT,no-resolve\n"; break;
        case 3: y += "  - DOMAIN,host" + n + ".example.com,Proxy\n"; break;
        default: y += "  - GEOIP,CN,DIRECT\n"; break;
        }
    }
    return y + "  - MATCH,Proxy\n";
}

QByteArray encrypted(const QByteArray &plain)
{
    const QByteArray key = Crypto::hmacSha256(kSalt.toUtf8(), kEmail.toUtf8()).left(16);
    const QByteArray iv = Crypto::randomBytes(16);
    return Crypto::base64Encode(iv + Crypto::aesCbcEncrypt(key, iv, plain, true)).toLatin1();
}

long peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void decryptParseConvert(benchmark::State &state)
{
    const int nodes = int(state.range(0));
    const int rules = int(state.range(1));
    digitPasswords = state.range(2) != 0;
    const QByteArray body = encrypted(subscription(nodes, rules));
    QTemporaryDir dir;
    auto store = std::make_shared<AuthStore>(std::make_shared<MemorySecretStore>(),
                                             std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p.ini"))));
    QuibAdapter adapter(store, QStringLiteral("https://panel.example.org"), std::make_shared<RemoteConfig>(BuildSettings{}));
    qsizetype servers = 0;
    for (auto _ : state) {
        const QString text = QuibAdapter::_decryptSubscription(body, kEmail, kSalt);
        servers = adapter._parseClashProxies(text).size();
        benchmark::DoNotOptimize(servers);
    }
    state.counters["servers"] = double(servers);
    state.counters["rules"] = double(adapter.subscriptionDirectRules().size() + adapter.subscriptionProxyRules().size());
    state.counters["body_MB"] = double(body.size()) / 1e6;
    state.counters["peak_rss_MB"] = double(peakRssKiB()) / 1024.0;
}

} // namespace

// Arguments: nodes, rules, digit-only passwords.
BENCHMARK(decryptParseConvert)->Args({50, 100, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(decryptParseConvert)->Args({50, 100, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(decryptParseConvert)->Args({5000, 2000, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(decryptParseConvert)->Args({5000, 2000, 1})->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    // The conversion writes one diagnostic line per document.
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
