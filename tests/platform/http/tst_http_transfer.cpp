// Body decoding, downloads, streams and connection routes of HttpClient.

#include "platform/http/http_body_decoder.h"
#include "platform/http/http_client.h"
#include "platform/http/http_client_factory.h"
#include "support/http_test_proxy.h"
#include "support/http_test_wait.h"
#include "support/https_test_server.h"
#include "support/loopback_tls.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

namespace {

// windowBits: 31 gzip, 15 zlib-wrapped deflate, -15 raw deflate.
QByteArray compress(const QByteArray &data, int windowBits)
{
    // The zero-initialised stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocators; the windowBits argument alone chooses gzip, zlib-wrapped or raw output.
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized from deflateBound plus some slack, so the single Z_FINISH call below has
    // room for the whole stream and no output loop is needed.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // total_out counts the bytes actually written, which trims the buffer to the compressed size.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Every call returns the same bytes, so tests can compare a decoded or downloaded body against a
// fresh call. Each line is 26 bytes plus the digits of i, the two CJK characters taking 3 bytes
// each in UTF-8: 130000 + 18890 = 148890 bytes in all.
QByteArray sampleBody()
{
    QByteArray body;
    for (int i = 0; i < 5000; ++i)
        body += "proxies:\n  - name: 节点" + QByteArray::number(i) + "\n";
    return body;
}

// 32 MiB of zeros in some 32 KiB of gzip.
const QByteArray &gzipBomb()
{
    // As a function-local static, the 32 MiB input is compressed once, on first use, and the same
    // bytes serve both the /bounded route and the decoder test.
    static const QByteArray bomb = compress(QByteArray(32 * 1024 * 1024, '\0'), 31);
    return bomb;
}

} // namespace

// Runs HttpClient against local HTTPS and HTTP test servers and a local proxy, and drives
// HttpBodyDecoder directly for its bounds.
class TstHttpTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void contentEncoding_data();
    void contentEncoding();
    void corruptCompressedBody();
    void downloadWithProgress_data();
    void downloadWithProgress();
    void downloadErrorStatusLeavesNoFile();
    void downloadEmptyBodyLeavesEmptyFile();
    void downloadWriteFailureNamesTheReason_data();
    void downloadWriteFailureNamesTheReason();
    void streamDeliversPieces();
    void routes_data();
    void routes();
    void bodyBounds_data();
    void bodyBounds();
    void decoderStopsAtItsBounds_data();
    void decoderStopsAtItsBounds();

private:
    // Both servers get the same routes in initTestCase, so a test picks TLS or plain HTTP just by
    // choosing which server's url() it calls.
    HttpsTestServer m_https{HttpsTestServer::Mode::Https};
    HttpsTestServer m_http{HttpsTestServer::Mode::Http};
    // Records what each proxied request asked for; routes() clears it per row and compares its
    // seen() list.
    HttpTestProxy m_proxy;
    // Holds the download targets; each download test picks its own file name so rows don't share a
    // file.
    QTemporaryDir m_dir;
};

void TstHttpTransfer::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
    // Hands the client factory the test CA and certificate host names, which the HTTPS requests
    // below depend on.
    QVERIFY(HttpClientFactory::install(HttpsTestServer::caPem(), HttpsTestServer::certificateHosts()));
    QVERIFY(m_https.listen());
    QVERIFY(m_http.listen());
    QVERIFY(m_proxy.listen());
    QVERIFY(m_dir.isValid());

    for (HttpsTestServer *server : {&m_https, &m_http}) {
        // The X-Test-Encoding header picks the body: gzip (windowBits 31), zlib-wrapped deflate
        // (15), raw deflate (-15), a corrupt gzip, or the plain sample for any other value.
        server->route(QStringLiteral("/encoded"), [](const TestHttpRequest &r) {
            const QByteArray encoding = r.header("X-Test-Encoding");
            TestHttpReply reply;
            reply.header("Content-Type", "text/yaml");
            if (encoding == "gzip")
                reply.body = compress(sampleBody(), 31);
            else if (encoding == "deflate-zlib")
                reply.body = compress(sampleBody(), 15);
            else if (encoding == "deflate-raw")
                reply.body = compress(sampleBody(), -15);
            else if (encoding == "corrupt")
                reply.body = compress(sampleBody(), 31).left(200) + QByteArray(50, 'z');
            else
                reply.body = sampleBody();
            // Both deflate variants are labelled just "deflate", so the client has to tell a zlib
            // wrapper from raw deflate by itself; the corrupt body is labelled gzip so the client
            // tries to inflate it.
            if (encoding == "gzip" || encoding == "corrupt")
                reply.header("Content-Encoding", "gzip");
            else if (encoding.startsWith("deflate"))
                reply.header("Content-Encoding", "deflate");
            // Half the size plus one splits any body into exactly two pieces, for example 148890
            // bytes into 74446 and 74444.
            reply.chunkSize = reply.body.size() / 2 + 1;
            reply.pieceDelayMs = 200;
            return reply;
        });
        server->route(QStringLiteral("/file"), [](const TestHttpRequest &) {
            TestHttpReply reply = TestHttpReply::text(sampleBody());
            // Two halves far enough apart that the client sees two pieces.
            reply.chunkSize = sampleBody().size() / 2 + 1;
            reply.pieceDelayMs = 200;
            return reply;
        });
        server->route(QStringLiteral("/chunked"), [](const TestHttpRequest &) {
            TestHttpReply reply = TestHttpReply::text("line1\nline2\nline3\n");
            reply.chunked = true;
            reply.chunkSize = 6;
            reply.pieceDelayMs = 100;
            return reply;
        });
        server->route(QStringLiteral("/missing"),
                      [](const TestHttpRequest &) { return TestHttpReply::text("no such file", 404); });
        // X-Test-Body picks the bomb, the gzip sample, or the plain sample for anything else; only
        // the exact value "plain" goes out without a gzip Content-Encoding.
        server->route(QStringLiteral("/bounded"), [](const TestHttpRequest &r) {
            const QByteArray kind = r.header("X-Test-Body");
            TestHttpReply reply;
            reply.header("Content-Type", "text/plain");
            if (kind == "bomb")
                reply.body = gzipBomb();
            else if (kind == "gzip")
                reply.body = compress(sampleBody(), 31);
            else
                reply.body = sampleBody();
            if (kind != "plain")
                reply.header("Content-Encoding", "gzip");
            // 16 KiB chunks send even the bomb's compressed bytes in more than one piece.
            reply.chunkSize = 16 * 1024;
            return reply;
        });
        // The empty body lets a download test check that a zero-length reply still truncates the
        // target file.
        server->route(QStringLiteral("/empty"), [](const TestHttpRequest &) { return TestHttpReply::text({}); });
        server->route(QStringLiteral("/ip"),
                      [](const TestHttpRequest &) { return TestHttpReply::json(R"({"ip":"127.0.0.1"})"); });
    }
}

void TstHttpTransfer::contentEncoding_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("callerSetsAcceptEncoding");
    QTest::newRow("gzip, caller header") << QByteArray("gzip") << true;
    QTest::newRow("deflate zlib, caller header") << QByteArray("deflate-zlib") << true;
    QTest::newRow("deflate raw, caller header") << QByteArray("deflate-raw") << true;
    QTest::newRow("identity, caller header") << QByteArray("identity") << true;
    // Here the client sets no Accept-Encoding, so decoding has to work with the header Qt adds by
    // itself.
    QTest::newRow("gzip, Qt's own header") << QByteArray("gzip") << false;
}

void TstHttpTransfer::contentEncoding()
{
    QFETCH(QByteArray, encoding);
    QFETCH(bool, callerSetsAcceptEncoding);
    HttpClientOptions options;
    options.headers.set("User-Agent", "quib/1.0.0");
    if (callerSetsAcceptEncoding)
        options.headers.set("Accept-Encoding", "gzip, deflate");
    HttpClient client(options);
    HttpRequest request;
    request.path = m_https.url(QStringLiteral("/encoded")).toString();
    request.headers.set("X-Test-Encoding", encoding);
    const HttpOutcome out = awaitHttp(client.send(request));
    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    // The sizes are compared first so a mismatch reports the two lengths before the full byte
    // comparison.
    QCOMPARE(out.response->body.size(), sampleBody().size());
    QCOMPARE(out.response->body, sampleBody());
    // Only when the caller set it is there a header value to check: the server must receive the
    // caller's value as given.
    if (callerSetsAcceptEncoding)
        QCOMPARE(m_https.lastRequest().header("Accept-Encoding"), QByteArray("gzip, deflate"));
}

void TstHttpTransfer::corruptCompressedBody()
{
    HttpClientOptions options;
    options.headers.set("Accept-Encoding", "gzip, deflate");
    HttpClient client(options);
    HttpRequest request;
    request.path = m_https.url(QStringLiteral("/encoded")).toString();
    request.headers.set("X-Test-Encoding", "corrupt");
    const HttpOutcome out = awaitHttp(client.send(request));
    QVERIFY(out.error);
    // A body that fails to inflate is reported with kind Unknown, unlike a bad status or an
    // oversized body, which are BadResponse.
    QCOMPARE(out.error->kind(), HttpErrorKind::Unknown);
}

void TstHttpTransfer::downloadWithProgress_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("acceptEncoding");
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("plain") << QStringLiteral("/file") << false << QByteArray();
    QTest::newRow("gzip, caller header") << QStringLiteral("/encoded") << true << QByteArray("gzip");
}

void TstHttpTransfer::downloadWithProgress()
{
    QFETCH(QString, path);
    QFETCH(bool, acceptEncoding);
    QFETCH(QByteArray, encoding);
    // Naming the file after the data tag keeps each row's download apart in the shared temporary
    // directory.
    const QString file = m_dir.filePath(QStringLiteral("download-%1.bin").arg(QTest::currentDataTag()));
    HttpClient client;
    QList<QPair<qint64, qint64>> progress;
    // This HttpRequest carries only per-call options; the URL and target file go to download()
    // directly.
    HttpRequest options;
    if (acceptEncoding)
        options.headers.set("Accept-Encoding", "gzip, deflate");
    // The plain row sends this header with an empty value, which the /file route ignores.
    options.headers.set("X-Test-Encoding", encoding);
    options.receiveTimeoutMs = 10000;
    const HttpOutcome out = awaitHttp(client.download(
        m_https.url(path).toString(), file,
        [&](qint64 received, qint64 total) {
            progress.append({received, total});
        },
        options));
    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    QCOMPARE(out.response->statusCode, 200);
    // A download writes the body to the file, so the response comes back with an empty body.
    QVERIFY(out.response->body.isEmpty());

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), sampleBody());

    QVERIFY(progress.size() >= 2); // sent in pieces, so reported more than once
    // Received counts may repeat but never go backwards.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i].first >= progress[i - 1].first);
    QCOMPARE(progress.last().first, progress.last().second); // ends at the announced total
}

void TstHttpTransfer::downloadErrorStatusLeavesNoFile()
{
    const QString file = m_dir.filePath(QStringLiteral("missing.bin"));
    HttpClient client;
    int progressCalls = 0;
    // The callback only counts calls, to prove an error status reports no progress.
    const HttpOutcome out = awaitHttp(client.download(m_https.url(QStringLiteral("/missing")).toString(), file,
                                                      [&](qint64, qint64) { ++progressCalls; }));
    QVERIFY(out.error);
    // A 404 fails the call as BadResponse, and the error still carries the status and the body the
    // server sent.
    QCOMPARE(out.error->kind(), HttpErrorKind::BadResponse);
    QCOMPARE(out.error->response()->statusCode, 404);
    QCOMPARE(out.error->response()->body, QByteArray("no such file"));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(progressCalls, 0);
}

void TstHttpTransfer::downloadEmptyBodyLeavesEmptyFile()
{
    // Callers judge the file by its size, so an empty reply must leave one.
    const QString file = m_dir.filePath(QStringLiteral("empty.bin"));
    // Writing old content first shows that the download truncates an existing file rather than
    // leaving it alone.
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous content");
    old.close();
    HttpClient client;
    const HttpOutcome out = awaitHttp(client.download(m_https.url(QStringLiteral("/empty")).toString(), file));
    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    QVERIFY(QFile::exists(file));
    QCOMPARE(QFileInfo(file).size(), 0);
}

// A write that fails names the system's reason: a full disk (also for a body
// small enough to sit in a write buffer until the end), or a size limit that
// lets the system take only part of a write before it refuses the rest.
void TstHttpTransfer::downloadWriteFailureNamesTheReason_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("sizeLimit"); // 0: none
    QTest::addColumn<QString>("reason");
    QTest::newRow("disk full, small body") << QStringLiteral("/chunked") << QStringLiteral("/dev/full") << qint64(0)
                                           << QStringLiteral("No space left on device");
    QTest::newRow("disk full, large body") << QStringLiteral("/file") << QStringLiteral("/dev/full") << qint64(0)
                                           << QStringLiteral("No space left on device");
    // With no target the test writes into the temporary directory under a 50000-byte limit; the
    // /file body's first piece is 74446 bytes, so the system takes part of that one write and
    // refuses the rest.
    QTest::newRow("size limit inside a write")
        << QStringLiteral("/file") << QString() << qint64(50000) << QStringLiteral("File too large");
}

void TstHttpTransfer::downloadWriteFailureNamesTheReason()
{
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, reason);
    if (target.isEmpty())
        target = m_dir.filePath(QStringLiteral("limited.bin"));
    // Rows that write to a device are skipped where the device doesn't exist.
    if (target.startsWith(QLatin1String("/dev/")) && !QFile::exists(target))
        QSKIP("no such device here");
#ifdef Q_OS_LINUX
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // With SIGXFSZ ignored, passing the file size limit makes the write fail with EFBIG ("File too
    // large") instead of the signal ending the test process.
    auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    if (sizeLimit > 0) {
        // Only the soft limit changes; keeping the hard limit lets the guard set the previous soft
        // limit back.
        const rlimit limit{rlim_t(sizeLimit), previous.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // From here on, the guard puts back the size limit and the signal disposition on every exit,
    // including a failed QCOMPARE that returns early.
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousSignal);
    });
#else
    if (sizeLimit > 0)
        QSKIP("size limits are set only on Linux here");
#endif
    HttpClient client;
    HttpRequest options;
    options.receiveTimeoutMs = 10000;
    // No progress callback is given; only the failure matters here.
    const HttpOutcome out = awaitHttp(client.download(m_https.url(path).toString(), target, {}, options));
    QVERIFY2(out.error, "the download succeeded");
    QCOMPARE(out.error->kind(), HttpErrorKind::Unknown);
    // The message is a fixed prefix followed by the system's reason; value_or turns a missing
    // message into an empty string, so that case fails as a mismatch.
    QCOMPARE(out.error->message().value_or(QString()), QStringLiteral("无法写入下载文件: ") + reason);
}

void TstHttpTransfer::streamDeliversPieces()
{
    HttpClient client;
    QByteArray received;
    int pieces = 0;
    HttpRequest request;
    // This goes to the plain HTTP server and its /chunked route, which sends 18 bytes in 6-byte
    // chunks 100 ms apart.
    request.path = m_http.url(QStringLiteral("/chunked")).toString();
    // The callback gets each piece as it arrives; pieces may merge in transit, so the test asks
    // for at least two rather than three.
    const HttpOutcome out = awaitHttp(client.stream(request, [&](const QByteArray &piece) {
        received += piece;
        ++pieces;
    }));
    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    QCOMPARE(received, QByteArray("line1\nline2\nline3\n"));
    QVERIFY(pieces >= 2);
    // Streamed data goes only to the callback, leaving the response body empty.
    QVERIFY(out.response->body.isEmpty());
}

void TstHttpTransfer::routes_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("clientRoute");  // "", "proxy", "direct"
    QTest::addColumn<QString>("requestRoute"); // "", "proxy", "direct"
    // %1 takes the server port: a proxied HTTPS request shows as a CONNECT tunnel, a proxied HTTP
    // request as a GET with the absolute URL, and an empty value means the proxy sees nothing.
    QTest::addColumn<QString>("proxySees");
    QTest::newRow("request proxy, https")
        << true << QString() << QStringLiteral("proxy") << QStringLiteral("CONNECT 127.0.0.1:%1");
    QTest::newRow("request proxy, http") << false << QString() << QStringLiteral("proxy")
                                         << QStringLiteral("GET http://127.0.0.1:%1/ip");
    QTest::newRow("client proxy, https") << true << QStringLiteral("proxy") << QString()
                                         << QStringLiteral("CONNECT 127.0.0.1:%1");
    QTest::newRow("request direct beats client proxy, https")
        << true << QStringLiteral("proxy") << QStringLiteral("direct") << QString();
    QTest::newRow("request direct beats client proxy, http")
        << false << QStringLiteral("proxy") << QStringLiteral("direct") << QString();
    QTest::newRow("request proxy beats client direct")
        << true << QStringLiteral("direct") << QStringLiteral("proxy") << QStringLiteral("CONNECT 127.0.0.1:%1");
}

void TstHttpTransfer::routes()
{
    QFETCH(bool, https);
    QFETCH(QString, clientRoute);
    QFETCH(QString, requestRoute);
    QFETCH(QString, proxySees);
    HttpsTestServer &server = https ? m_https : m_http;
    // Clearing both sides makes the proxy log and the request count cover this row alone.
    m_proxy.clear();
    server.clearRequests();

    HttpClientOptions options;
    options.connectTimeoutMs = 10000;
    options.receiveTimeoutMs = 10000;
    if (clientRoute == QLatin1String("proxy"))
        options.proxy = m_proxy.proxy();
    // An empty route string leaves both the proxy and direct unset, so that level doesn't choose a
    // route.
    options.direct = clientRoute == QLatin1String("direct");
    HttpClient client(options);
    HttpRequest request;
    request.path = server.url(QStringLiteral("/ip")).toString();
    if (requestRoute == QLatin1String("proxy"))
        request.proxy = m_proxy.proxy();
    request.direct = requestRoute == QLatin1String("direct");
    const HttpOutcome out = awaitHttp(client.send(request));

    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    QCOMPARE(out.response->json()["ip"].get<std::string>(), std::string("127.0.0.1"));
    // The server sees exactly one request whether it came through the proxy or not.
    QCOMPARE(server.requestCount(), 1);
    if (proxySees.isEmpty())
        QCOMPARE(m_proxy.seen(), QStringList());
    else
        QCOMPARE(m_proxy.seen(), QStringList{proxySees.arg(server.port())});
}

// A body past its request's bounds fails the call as too large, whether it
// arrives as it is or inflates from a small compressed one.
void TstHttpTransfer::bodyBounds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("maxBodyBytes");
    QTest::addColumn<int>("maxInflateRatio");
    QTest::addColumn<bool>("tooLarge");
    // 148890 bytes, so size - 1 is the first bound the plain and inflated bodies go past.
    const qint64 size = sampleBody().size();
    QTest::newRow("plain at the bound") << QByteArray("plain") << size << 0 << false;
    QTest::newRow("plain past the bound") << QByteArray("plain") << size - 1 << 0 << true;
    QTest::newRow("gzip at the bound") << QByteArray("gzip") << size << 0 << false;
    QTest::newRow("gzip inflating past the bound") << QByteArray("gzip") << size - 1 << 0 << true;
    // A ratio of 1 still passes: per the decoder test the ratio bound lets the first MiB through,
    // and this body inflates to only 148890 bytes.
    QTest::newRow("small gzip, any ratio") << QByteArray("gzip") << qint64(0) << 1 << false;
    QTest::newRow("bomb past the bound") << QByteArray("bomb") << qint64(1024 * 1024) << 0 << true;
    // The bomb inflates from some 32 KiB to 32 MiB, about a thousandfold, far past a ratio of 20.
    QTest::newRow("bomb past the ratio") << QByteArray("bomb") << qint64(0) << 20 << true;
    // Zero for both the byte bound and the ratio means neither bound applies, so all 32 MiB come
    // through.
    QTest::newRow("bomb without bounds") << QByteArray("bomb") << qint64(0) << 0 << false;
}

void TstHttpTransfer::bodyBounds()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, maxBodyBytes);
    QFETCH(int, maxInflateRatio);
    QFETCH(bool, tooLarge);
    HttpClientOptions options;
    options.headers.set("Accept-Encoding", "gzip, deflate");
    HttpClient client(options);
    HttpRequest request;
    request.path = m_https.url(QStringLiteral("/bounded")).toString();
    request.headers.set("X-Test-Body", body);
    request.maxBodyBytes = maxBodyBytes;
    request.maxInflateRatio = maxInflateRatio;
    request.receiveTimeoutMs = 30000;
    const HttpOutcome out = awaitHttp(client.send(request));
    // An oversized body gives no response at all; the error is flagged as too large and has kind
    // BadResponse.
    if (tooLarge) {
        QVERIFY(!out.response);
        QVERIFY(out.error);
        QVERIFY2(out.error->isBodyTooLarge(), qPrintable(out.error->toString()));
        QCOMPARE(out.error->kind(), HttpErrorKind::BadResponse);
    } else {
        QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
        QCOMPARE(out.response->body.size(), body == "bomb" ? qsizetype(32 * 1024 * 1024) : sampleBody().size());
    }
}

// The bound holds inside one piece: a few KiB of input never inflate into
// much more than the bound in memory.
void TstHttpTransfer::decoderStopsAtItsBounds_data()
{
    QTest::addColumn<qint64>("maxTotal");
    QTest::addColumn<int>("maxRatio");
    QTest::newRow("total") << qint64(1024 * 1024) << 0;
    QTest::newRow("ratio") << qint64(0) << 20;
}

void TstHttpTransfer::decoderStopsAtItsBounds()
{
    QFETCH(qint64, maxTotal);
    QFETCH(int, maxRatio);
    // Driving the decoder directly shows the bound taking effect within one feed() call, with no
    // network or chunking involved.
    HttpBodyDecoder decoder(HttpBodyDecoder::Encoding::Gzip);
    decoder.setOutputBounds(maxTotal, maxRatio);
    // The whole compressed bomb goes in as a single piece.
    const QByteArray out = decoder.feed(gzipBomb());
    QVERIFY(decoder.exceeded());
    // The ratio bound lets the first MiB through; one inflate step past it.
    QVERIFY2(out.size() <= 1024 * 1024 + 16 * 1024, qPrintable(QString::number(out.size())));
    // Once the bound is exceeded, later input yields nothing.
    QVERIFY(decoder.feed(gzipBomb()).isEmpty());
}

QTEST_GUILESS_MAIN(TstHttpTransfer)
#include "tst_http_transfer.moc"
