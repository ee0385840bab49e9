// Decrypting and converting a subscription: a large one (5,000 nodes, 2,000
// rules, about 2 MB) and a typical one (50 nodes). Then a very large one
// (50,000 nodes, 12 MB of cache) through what a server-list fetch does: the
// list first, then its cache written in the background, each against the
// floor of writing the same list as a plain file.

#include "auth/auth_store.h"
#include "auth/servers_cache.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/crypto/crypto.h"
#include "platform/json/yaml.h"
#include "platform/preferences/preferences_store.h"
#include "platform/secret_store/memory_secret_store.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The same salt and email are given to `encrypted` and to `_decryptSubscription` in every
// benchmark, so each body is encrypted under the key the decrypt is handed.
const QString kSalt = QStringLiteral("bench-salt-0123456789abcdefghijklmnopqrs");
const QString kEmail = QStringLiteral("bench@orvex.test");

// `digitPasswords`: shadowsocks passwords written as bare digits, which
// makes the import read the document a second time for their written text.
bool digitPasswords = false;

// One proxy entry in YAML list form, where i % 7 picks one of seven protocol kinds, so n nodes
// hold each kind about n / 7 times. For example, i = 9 gives 9 % 7 = 2, a trojan node named with 9
// on port 10009.
QByteArray node(int i)
{
    const QByteArray n = QByteArray::number(i);
    // The port is 10000 + i % 50000, so in the 50,000-node document only node 0 writes "port:
    // 10000". That single line is what `largeList` and `largeImportAndCache` replace to make a
    // second list that differs by one node.
    const QByteArray head = "  - name: \"🇭🇰 香港 " + n + " | IPLC 专线\"\n    server: n" + n +
                            ".nodes.example.org\n    port: " + QByteArray::number(10000 + i % 50000) + "\n";
    switch (i % 7) {
    case 0:
        // With `digitPasswords` set, the password is bare digits: node 7 (7 % 7 = 0, shadowsocks)
        // writes "password: 07" instead of "password: ss-7".
        return head +
               "    type: ss\n    cipher: chacha20-ietf-poly1305\n    password: " + (digitPasswords ? "0" : "ss-") + n +
               "\n    udp: true\n";
    case 1:
        // rightJustified pads the index to four digits without truncating, so node 8 ends its uuid
        // in 0008 and indices of five digits make the last group longer.
        return head + "    type: vmess\n    uuid: 5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a" + n.rightJustified(4, '0') +
               "\n    alterId: 0\n    cipher: auto\n    network: ws\n    tls: true\n    servername: cdn.example.org\n"
               "    ws-opts:\n      path: /ws" +
               n + "\n      headers:\n        Host: cdn.example.org\n";
    case 2:
        return head + "    type: trojan\n    password: trojan-" + n +
               "\n    sni: t.example.org\n    skip-cert-verify: false\n";
    case 3:
        return head +
               "    type: vless\n    uuid: 5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31\n    network: tcp\n    tls: false\n"
               "    flow: xtls-rprx-vision\n    servername: www.microsoft.com\n    client-fingerprint: chrome\n"
               "    reality-opts:\n      public-key: Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw\n      short-id: 6ba85179\n";
    case 4:
        return head + "    type: hysteria2\n    password: hy2-" + n +
               "\n    sni: h.example.org\n    up: 50 Mbps\n    down: 200 Mbps\n";
    case 5:
        return head + "    type: tuic\n    uuid: 5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31\n    password: p" + n +
               "\n    alpn: [h3]\n    congestion-controller: bbr\n";
    default:
        return head + "    type: anytls\n    password: any-" + n +
               "\n    sni: a.example.org\n    idle-session-timeout: 30\n";
    }
}

// Builds a whole document: a header, `nodes` proxies, one select group, then `rules` rules cycling
// over five kinds, followed by a closing MATCH, for rules + 1 rule lines in all.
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

// The key is the first 16 bytes of an HMAC-SHA256 over the salt and email. A fresh random 16-byte
// IV is prepended to the ciphertext and the pair is base64-encoded, so two calls on the same text
// give different bodies.
QByteArray encrypted(const QByteArray &plain)
{
    const QByteArray key = Crypto::hmacSha256(kSalt.toUtf8(), kEmail.toUtf8()).left(16);
    const QByteArray iv = Crypto::randomBytes(16);
    return Crypto::base64Encode(iv + Crypto::aesCbcEncrypt(key, iv, plain, true)).toLatin1();
}

// Reads VmHWM, the process's peak resident set in KiB from /proc. It returns -1 if the file can't
// be opened or has no such line. The peak never falls, so a later benchmark's figure can reflect
// an earlier benchmark's peak in the same process.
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

// The document and its encryption are built once, outside the loop, so each iteration times only
// decrypting plus converting. The three ranges are nodes, rules and digit-only passwords.
void decryptParseConvert(benchmark::State &state)
{
    const int nodes = int(state.range(0));
    const int rules = int(state.range(1));
    // This must be set before `subscription` runs, because `node` reads the global while writing
    // text. It keeps this value for every later call of `subscription` in the process until
    // another benchmark assigns it.
    digitPasswords = state.range(2) != 0;
    const QByteArray body = encrypted(subscription(nodes, rules));
    // The preferences file lives in this temporary directory, which is removed when the benchmark
    // returns.
    QTemporaryDir dir;
    auto store = std::make_shared<AuthStore>(std::make_shared<MemorySecretStore>(),
                                             std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p.ini"))));
    QuibAdapter adapter(store, QStringLiteral("https://panel.example.org"),
                        std::make_shared<RemoteConfig>(BuildSettings{}));
    qsizetype servers = 0;
    for (auto _ : state) {
        const QString text = QuibAdapter::_decryptSubscription(body, kEmail, kSalt);
        servers = adapter._parseClashProxies(text).size();
        benchmark::DoNotOptimize(servers);
    }
    state.counters["servers"] = double(servers);
    // Read from the adapter after the loop, so the figure reflects its state following the last
    // iteration's conversion.
    state.counters["rules"] =
        double(adapter.subscriptionDirectRules().size() + adapter.subscriptionProxyRules().size());
    state.counters["body_MB"] = double(body.size()) / 1e6;
    // KiB divided by 1024; a failed read shows as about -0.001.
    state.counters["peak_rss_MB"] = double(peakRssKiB()) / 1024.0;
}

// The YAML reading alone of the 5,000-node document, against its floor: the
// same tree read from its JSON text (what building the tree costs without
// YAML's syntax).
void yamlRead(benchmark::State &state)
{
    const QByteArray doc = subscription(5000, 2000);
    // `password` is the field `node` writes as bare digits when `digitPasswords` is set.
    const std::vector<std::string> keys = {"name", "password"};
    for (auto _ : state)
        benchmark::DoNotOptimize(yamlToJsonKeepingText(doc, keys));
    state.counters["doc_MB"] = double(doc.size()) / 1e6;
}
void floor_jsonRead(benchmark::State &state)
{
    // The JSON text is produced once, outside the loop, from the same document, so only
    // Json::parse is timed.
    const std::string text = yamlToJson(subscription(5000, 2000)).dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
}

// The 50,000-node list, converted once; `variant` changes one node so that
// two lists differ and a save really writes.
QList<Server> largeList(int variant)
{
    // Each variant is converted once per process and kept in this static; `variant` must be 0 or
    // 1, the only two slots.
    static QList<Server> lists[2];
    if (lists[variant].isEmpty()) {
        QTemporaryDir dir;
        auto store =
            std::make_shared<AuthStore>(std::make_shared<MemorySecretStore>(),
                                        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p.ini"))));
        QuibAdapter adapter(store, QStringLiteral("https://panel.example.org"),
                            std::make_shared<RemoteConfig>(BuildSettings{}));
        QByteArray doc = subscription(50000, 2000);
        // Changes only node 0's port (see `node`), so the two lists differ in exactly one entry.
        if (variant)
            doc.replace("port: 10000\n", "port: 10001\n");
        lists[variant] = adapter._parseClashProxies(QString::fromUtf8(doc));
    }
    return lists[variant];
}

// The floor: the same maps as one JSON array written to a plain file.
void floor_plainFile(benchmark::State &state)
{
    const QList<Server> servers = largeList(0);
    QTemporaryDir dir;
    for (auto _ : state) {
        // Each server's raw map is serialized and joined with commas, so serialization is part of
        // the floor as well as the write.
        QByteArray text = "[";
        for (qsizetype i = 0; i < servers.size(); ++i) {
            if (i)
                text += ',';
            text += dumpJson(servers[i].raw());
        }
        text += ']';
        // QSaveFile writes to a temporary file and replaces the target only on commit, so the
        // floor includes an atomic replace.
        QSaveFile f(dir.filePath(QStringLiteral("plain.json")));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.commit();
        // Set on every iteration, so the last iteration's size is the one reported.
        state.counters["file_MB"] = double(text.size()) / 1e6;
    }
}

// What the server list waits for: decrypting, reading and converting.
void largeSubscriptionList(benchmark::State &state)
{
    // Reset here because the decryptParseConvert run registered last leaves digit passwords on.
    digitPasswords = false;
    const QByteArray body = encrypted(subscription(50000, 2000));
    QTemporaryDir dir;
    auto store = std::make_shared<AuthStore>(std::make_shared<MemorySecretStore>(),
                                             std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p.ini"))));
    QuibAdapter adapter(store, QStringLiteral("https://panel.example.org"),
                        std::make_shared<RemoteConfig>(BuildSettings{}));
    for (auto _ : state) {
        const QString text = QuibAdapter::_decryptSubscription(body, kEmail, kSalt);
        benchmark::DoNotOptimize(adapter._parseClashProxies(text).size());
    }
    state.counters["body_MB"] = double(body.size()) / 1e6;
}

// The cache that follows the list: `mode` 0 writes a changed list, 1 saves
// an unchanged one (nothing written), 2 reads it back.
void largeListCache(benchmark::State &state)
{
    const int mode = int(state.range(0));
    QTemporaryDir dir;
    ServersCache cache(std::make_shared<MemorySecretStore>(), dir.filePath(QStringLiteral("servers.bin")));
    // Seeds the cache with list 0 before timing. This way mode 1's first save finds an unchanged
    // list and mode 2 has a file to read.
    runTask(cache.save(largeList(0)), 120000);
    int round = 0;
    for (auto _ : state) {
        // ++round % 2 yields lists 1, 0, 1 over three iterations, each differing from the one
        // saved before it; mode 1 leaves round at 0 and saves list 0 every time.
        if (mode == 0)
            benchmark::DoNotOptimize(runTask(cache.save(largeList(++round % 2)), 120000));
        else if (mode == 1)
            benchmark::DoNotOptimize(runTask(cache.save(largeList(round % 2)), 120000));
        else
            benchmark::DoNotOptimize(runTask(cache.load(), 120000)->size());
    }
    // The file size once the loop is done; in mode 0, that is the last list written.
    state.counters["file_MB"] = double(QFileInfo(cache.path()).size()) / 1e6;
}

// The whole fetch: the list, then its cache (a changed list each round).
void largeImportAndCache(benchmark::State &state)
{
    // Both bodies are encrypted before timing and differ only in node 0's port.
    const QByteArray bodies[2] = {encrypted(subscription(50000, 2000)),
                                  encrypted(subscription(50000, 2000).replace("port: 10000\n", "port: 10001\n"))};
    QTemporaryDir dir;
    auto store = std::make_shared<AuthStore>(std::make_shared<MemorySecretStore>(),
                                             std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p.ini"))),
                                             AuthStore::Clock{}, dir.filePath(QStringLiteral("servers.bin")));
    QuibAdapter adapter(store, QStringLiteral("https://panel.example.org"),
                        std::make_shared<RemoteConfig>(BuildSettings{}));
    int round = 0;
    double listMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Round 1 reads bodies[1] and round 2 reads bodies[0], so consecutive iterations hand the
        // cache a changed list.
        QList<Server> servers =
            adapter._parseClashProxies(QuibAdapter::_decryptSubscription(bodies[++round % 2], kEmail, kSalt));
        // Only decrypting and converting are added here; the cache write that follows is in the
        // benchmark's own time but not in list_ms.
        listMs += double(clock.nsecsElapsed()) / 1e6;
        runTask(store->saveServersCache(std::move(servers)), 120000);
    }
    // The mean time per iteration for the list alone.
    state.counters["list_ms"] = listMs / double(state.iterations());
}

} // namespace

// Arguments: nodes, rules, digit-only passwords.
BENCHMARK(decryptParseConvert)->Args({50, 100, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(decryptParseConvert)->Args({50, 100, 1})->Unit(benchmark::kMillisecond);
// A fixed iteration count keeps the large document from being repeated as many times as the
// library would otherwise choose.
BENCHMARK(decryptParseConvert)->Args({5000, 2000, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(decryptParseConvert)->Args({5000, 2000, 1})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(yamlRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(floor_jsonRead)->Unit(benchmark::kMillisecond)->Iterations(5);
// Five repetitions of three iterations each, with only the aggregates across repetitions reported.
BENCHMARK(floor_plainFile)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(largeSubscriptionList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Argument: 0 a changed list written, 1 an unchanged list, 2 read back.
BENCHMARK(largeListCache)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(largeImportAndCache)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Qt's test mode points standard locations at test directories, so nothing here reaches the
    // user's real data.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    // The conversion writes one diagnostic line per document.
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
