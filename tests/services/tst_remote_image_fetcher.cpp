/*
 * Runs RemoteImageFetcher::fetch against two local test servers, one speaking HTTPS and one plain
 * HTTP. Their fixed routes cover a small body, a body exactly at the byte cap, bodies over the cap
 * with and without a length, a 404, a slow trickle and a redirect to plain HTTP. Each data row
 * names a server and path, or a whole URL, plus the expected byte count, with -1 for no picture.
 * The HTTPS server's CA is installed through HttpClientFactory before any fetch, so its
 * certificate is accepted.
 */
#include <QtTest>

#include "platform/http/http_client_factory.h"
#include "services/remote_image_fetcher.h"
#include "support/https_test_server.h"
#include "support/loopback_tls.h"
#include "support/run_task.h"

// Pictures named by the panel come only over HTTPS, small, and in time;
// every other outcome is "no picture".
class TestRemoteImageFetcher : public QObject {
    Q_OBJECT

    HttpsTestServer m_https;
    // The same test server class in plain HTTP mode, used as a redirect target and to count
    // whether any request reached it.
    HttpsTestServer m_http{HttpsTestServer::Mode::Http};

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        // Gives the client factory the test CA and host names, so HTTPS replies from the local
        // server are accepted.
        QVERIFY(HttpClientFactory::install(HttpsTestServer::caPem(), HttpsTestServer::certificateHosts()));
        QVERIFY(m_https.listen());
        QVERIFY(m_http.listen());
        const QByteArray small(1000, 'p');
        m_https.route(QStringLiteral("/icon.png"),
                      [small](const TestHttpRequest &) { return TestHttpReply::text(small); });
        m_http.route(QStringLiteral("/icon.png"),
                     [small](const TestHttpRequest &) { return TestHttpReply::text(small); });
        m_https.route(QStringLiteral("/at-cap.png"), [](const TestHttpRequest &) {
            // A body exactly kMaxBytes long must still come through, so the cap itself is allowed.
            return TestHttpReply::text(QByteArray(RemoteImageFetcher::kMaxBytes, 'c'));
        });
        m_https.route(QStringLiteral("/huge.png"), [](const TestHttpRequest &) {
            // Eight times the cap, sent in 64 KB pieces with 5 ms between them, so the cut-off
            // happens while the transfer is still going.
            TestHttpReply r = TestHttpReply::text(QByteArray(8 * RemoteImageFetcher::kMaxBytes, 'h'));
            r.chunkSize = 64 * 1024;
            r.pieceDelayMs = 5;
            return r;
        });
        m_https.route(QStringLiteral("/huge-chunked.png"), [](const TestHttpRequest &) {
            TestHttpReply r = TestHttpReply::text(QByteArray(4 * RemoteImageFetcher::kMaxBytes, 'h'));
            // Chunked transfer carries no Content-Length, so the size can only be judged from the
            // bytes as they arrive.
            r.chunked = true;
            return r;
        });
        m_https.route(QStringLiteral("/gone.png"),
                      [](const TestHttpRequest &) { return TestHttpReply::text("no", 404); });
        m_https.route(QStringLiteral("/trickle.png"), [](const TestHttpRequest &) {
            TestHttpReply r = TestHttpReply::text(QByteArray(400, 't'));
            r.chunkSize = 1;
            r.pieceDelayMs = 100; // 40 s in all, each piece well inside the receive time-out
            return r;
        });
        m_https.route(QStringLiteral("/to-http.png"), [this](const TestHttpRequest &) {
            // A 302 from the HTTPS server pointing at the plain HTTP server's icon, which would
            // give 1000 bytes if it were followed.
            TestHttpReply r = TestHttpReply::text(QByteArray(), 302);
            r.header("Location", m_http.url(QStringLiteral("/icon.png")).toEncoded());
            return r;
        });
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("which"); // https:, http:, or a whole URL
        QTest::addColumn<int>("bytes");     // -1: none
        QTest::newRow("small over https") << "https:/icon.png" << 1000;
        QTest::newRow("exactly the cap") << "https:/at-cap.png" << int(RemoteImageFetcher::kMaxBytes);
        QTest::newRow("over the cap, cut off") << "https:/huge.png" << -1;
        QTest::newRow("over the cap without a length") << "https:/huge-chunked.png" << -1;
        QTest::newRow("not found") << "https:/gone.png" << -1;
        QTest::newRow("redirect to plain http") << "https:/to-http.png" << -1;
        QTest::newRow("plain http is not asked") << "http:/icon.png" << -1;
        QTest::newRow("a file") << "file:///etc/passwd" << -1;
    }
    void outcomes()
    {
        QFETCH(QString, which);
        QFETCH(int, bytes);
        QUrl url;
        // mid(6) drops "https:" and mid(5) drops "http:", leaving "/icon.png" as the path on the
        // chosen server.
        if (which.startsWith("https:/"))
            url = m_https.url(which.mid(6));
        else if (which.startsWith("http:/"))
            url = m_http.url(which.mid(5));
        else
            url = QUrl(which);
        // Taken before the fetch, so the plain HTTP row can prove that no request reached that
        // server.
        const int httpBefore = m_http.requestCount();
        const std::optional<QByteArray> got = runTask(RemoteImageFetcher::fetch(url), 30000);
        QCOMPARE(got ? int(got->size()) : -1, bytes);
        // Only the plain HTTP row checks the count; the redirect row begins with "https:/", so it
        // is not checked here.
        if (which.startsWith("http:/"))
            QCOMPARE(m_http.requestCount(), httpBefore);
    }

    // A server that keeps sending a byte now and then is cut off at the
    // fetch's own deadline.
    void slowTrickleEndsAtTheDeadline()
    {
        QElapsedTimer clock;
        clock.start();
        const std::optional<QByteArray> got =
            runTask(RemoteImageFetcher::fetch(m_https.url(QStringLiteral("/trickle.png"))), 60000);
        QVERIFY(!got);
        // The whole body would take 40 s to arrive, so ending under 30 s shows the fetch's overall
        // deadline fired while bytes were still coming.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestRemoteImageFetcher)
#include "tst_remote_image_fetcher.moc"
