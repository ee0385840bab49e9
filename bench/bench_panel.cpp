// Start-up and per-request costs of the panel client: the remote
// configuration file (decrypt, verify, merge) and the middleware envelope.

#include "config/remote_config.h"
#include "panel/middleware_interceptor.h"
#include "platform/crypto/crypto.h"
#include "support/standin_service.h"

#include <benchmark/benchmark.h>

#include <QUrl>

namespace {

BuildSettings benchSettings()
{
    BuildSettings s;
    s.apiDomain = QStringLiteral("api.bench.test");
    s.subscribeDomain = QStringLiteral("sub.bench.test");
    s.middlewareDomain = QStringLiteral("mw.bench.test");
    s.configKey = QString::fromLatin1(StandinService::testConfigKey().toHex());
    s.configVerifyKey = StandinService::testVerifyKeyPem();
    // The same literal as `key` in BM_MiddlewareRequestAndReply64K.
    s.middlewareKey = QStringLiteral("SSbzonVxAm3lnEF7");
    return s;
}

// About 4 KB of canonical `data`: domain lists, update offer, announcement.
QByteArray fourKilobyteData()
{
    QByteArray api, sub, mw;
    // Forty API and forty subscribe domains, plus twenty middleware domains; each entry after the
    // first is preceded by a comma.
    for (int i = 0; i < 40; ++i) {
        const QByteArray n = QByteArray::number(i);
        api += (i ? "," : "") + QByteArray("\"api-") + n + ".bench-service.example\"";
        sub += (i ? "," : "") + QByteArray("\"sub-") + n + ".bench-service.example\"";
        if (i < 20)
            mw += (i ? "," : "") + QByteArray("\"mw-") + n + ".bench-service.example\"";
    }
    // At each level the keys are written in sorted order. The 600-byte announcement and the
    // 40-byte salt pad the object toward 4 KB.
    return "{\"announcement\":{\"content\":\"" + QByteArray(600, 'a') +
           "\",\"enabled\":true,\"title\":\"t\",\"url\":\"https://w.example/a\"},"
           "\"api_domains\":[" +
           api +
           "],"
           "\"app_update\":{\"download_urls\":{\"windows\":\"https://d.example/setup.exe\"},\"force_update\":false,"
           "\"latest_version\":\"2.3.4\",\"min_version\":\"1.0.0\",\"update_message\":\"m\"},"
           "\"dns_servers\":{\"doh\":[\"https://1.1.1.1/dns-query\"],\"domestic\":[\"223.5.5.5\"],\"foreign\":[\"8.8.8.8\"]},"
           "\"encrypt_salt\":{\"value\":\"" +
           QByteArray(40, 's') +
           "\",\"version\":3},"
           "\"middleware_domains\":[" +
           mw +
           "],"
           "\"subscribe_domains\":[" +
           sub +
           "],"
           "\"website_url\":\"https://w.example/\"}";
}

void BM_RemoteConfigFile4K(benchmark::State &state)
{
    const QByteArray data = fourKilobyteData();
    // Sealed once, before timing. Each iteration builds a fresh RemoteConfig, so no parsed state
    // carries from one round to the next, and it times decoding followed by parsing.
    const QByteArray file =
        StandinService::sealConfigFile(data, data, StandinService::testConfigKey(), StandinService::testSignKeyPem());
    const BuildSettings settings = benchSettings();
    for (auto _ : state) {
        RemoteConfig config(settings);
        config._parseData(config._decodeFile(file));
        benchmark::DoNotOptimize(config.apiDomains.size());
    }
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_RemoteConfigFile4K)->Unit(benchmark::kMicrosecond);

void BM_MiddlewareRequestAndReply64K(benchmark::State &state)
{
    const QByteArray key = QByteArrayLiteral("SSbzonVxAm3lnEF7");
    const QUrl url(QStringLiteral("https://mw.bench.test/api/v1/getuserinfo?token=0123456789abcdef0123456789abcdef"));
    // A 64 KB panel reply, encrypted the way the middleware sends it.
    QByteArray plain = "{\"ret\":1,\"data\":[";
    // Appends entries until the text reaches 64 × 1024 − 64 = 65472 bytes. The last entry and the
    // closing "]}" can carry it slightly past that.
    for (int i = 0; plain.size() < 64 * 1024 - 64; ++i)
        plain += (i ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(i) + ",\"name\":\"节点名称-" +
                 QByteArray::number(i) + "\"}";
    plain += "]}";
    const QString replyIv = QStringLiteral("fedcba9876543210");
    // Encrypted with a fixed IV, the same one later handed to `_decryptText`.
    const QByteArray cipher = Crypto::aesCbcEncrypt(key, replyIv.toLatin1(), plain, true);
    Json envelope = Json::object();
    envelope["_"] = Crypto::base64Encode(cipher, true, false).toStdString();
    const QByteArray body = dumpJson(envelope);

    for (auto _ : state) {
        // A new IV per request, so generating it is part of each timed request.
        const QString iv = MiddlewareInterceptor::newIv();
        const QString token = MiddlewareInterceptor::encryptPath(MiddlewareInterceptor::hiddenPath(url), key, iv);
        benchmark::DoNotOptimize(token.size());
        // What the reply handler does: read the envelope, decrypt, check the JSON.
        const QString field = MiddlewareInterceptor::envelopeField(body).value();
        const QByteArray reply = MiddlewareInterceptor::_decryptText(field, replyIv, key);
        benchmark::DoNotOptimize(reply.size());
    }
    // The plaintext size, not the size of the envelope.
    state.counters["reply_bytes"] = double(plain.size());
}
BENCHMARK(BM_MiddlewareRequestAndReply64K)->Unit(benchmark::kMicrosecond);

} // namespace

// BENCHMARK_MAIN supplies main; unlike the other benchmark programs, no Qt application object is
// created.
BENCHMARK_MAIN();
