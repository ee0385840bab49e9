/*
 * Exercises RuleSetService's downloads and local files against one plain HTTP test server reached
 * through a local test proxy. Three mirror bases on that server are told apart by a one-letter
 * path prefix. Replies are looked up by request path in m_replies, and any other path gets a 404,
 * so each test sets up only the answers it needs. Each test starts from an emptied rule set folder
 * inside a temporary documents directory. Download tasks go through failureOf, which turns the
 * outcome into failure text, or an empty string on success.
 */
#include <QtTest>

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>

#include "platform/http/http_error.h"
#include "services/pac_service.h"
#include "services/rule_set_service.h"
#include "support/http_test_proxy.h"
#include "support/https_test_server.h"
#include "support/loopback_tls.h"
#include "support/run_task.h"

namespace {

// The result is size bytes in all, the three magic bytes included, so size must be at least 3.
QByteArray srs(int size, char fill)
{
    QByteArray b("SRS");
    b.append(QByteArray(size - 3, fill));
    return b;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened, which also covers a file that was never
// written.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pads the page to exactly size bytes by reserving the 14 bytes of the closing tags before the
// filler; size must exceed the prefix length plus 14.
QByteArray htmlPage(int size)
{
    QByteArray b("<!DOCTYPE html><html><head><style>body{color:#333}</style></head><body>");
    b.append(QByteArray(size - b.size() - 14, 'x'));
    b.append("</body></html>");
    return b;
}

// Sixty lines of 22 or 23 bytes plus the 9-byte header make 1379 bytes.
QByteArray pacList()
{
    QByteArray b("payload:\n");
    for (int i = 0; i < 60; ++i) // past the 1024 bytes a list must hold
        b.append(QStringLiteral("  - '+.site%1.example'\n").arg(i).toUtf8());
    return b;
}

// Stores any exception in *failure and sets *done last, so the waiter reads failure only after the
// task has ended.
QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr *failure, bool *done)
{
    try {
        co_await task;
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

// Runs a task to completion (bounded in time) and gives back its failure
// text, or "" on success.
QString failureOf(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    bool done = false;
    // The task is kept in scope while qWaitFor spins the event loop that drives it.
    auto running = capture(std::move(task), &failure, &done);
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        return QStringLiteral("test wait timed out");
    if (!failure)
        return {};
    // Only HttpError, RuleSetError and std::exception are turned into text; an HttpError without a
    // message falls back to its toString.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError &e) {
        return e.message().value_or(e.toString());
    } catch (const RuleSetError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestRuleSetService : public QObject {
    Q_OBJECT

    QTemporaryDir m_docs;
    HttpsTestServer m_server{HttpsTestServer::Mode::Http};
    HttpTestProxy m_proxy;
    // Read by the server's fallback handler set in initTestCase.
    QHash<QString, TestHttpReply> m_replies; // path -> reply; others 404

    QString base(char mirror) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2/").arg(m_server.port()).arg(QLatin1Char(mirror));
    }
    QString srsPath(const QString &tag, int mirror) const
    {
        // The path of the given mirror's URL for a tag, which is the key a reply is stored under.
        return QUrl(RuleSetService::mirrorUrls(tag).at(mirror)).path();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        QVERIFY(m_docs.isValid());
        // Puts the service's rule_sets folder inside the temporary directory.
        RuleSetService::setDocumentsDir(m_docs.path());
        QVERIFY(m_server.listen());
        QVERIFY(m_proxy.listen());
        m_server.setFallback([this](const TestHttpRequest &r) {
            return m_replies.value(r.path, TestHttpReply::text("not found", 404));
        });
        RuleSetService::Sources s;
        s.mirrorBases = {base('a'), base('b'), base('c')};
        // The list URL is given in the first mirror's form; mirrorAddresses shows the other two
        // mirror URLs being derived from it.
        s.pacListUrl = base('a') + QStringLiteral("gh/owner/rules@release/proxy.txt");
        s.proxyHost = QStringLiteral("127.0.0.1");
        s.proxyPort = m_proxy.port();
        // Short time-outs bound how long a stalled or unreachable mirror can hold a test.
        s.connectTimeoutMs = 5000;
        s.receiveTimeoutMs = 2000;
        RuleSetService::setSources(s);
    }
    void init()
    {
        // Deleting the folder means each test starts with no rule set or list file present.
        QDir(RuleSetService::folder()).removeRecursively();
        m_replies.clear();
        m_proxy.clear();
        m_server.clearRequests();
    }

    void mirrorAddresses()
    {
        const QStringList geoip = RuleSetService::mirrorUrls(QStringLiteral("geoip-cn"));
        // The first two mirrors use the gh/owner/repo@branch/ path form; the third uses
        // owner/repo/branch/ with no gh prefix.
        QCOMPARE(geoip, QStringList({base('a') + "gh/SagerNet/sing-geoip@rule-set/geoip-cn.srs",
                                     base('b') + "gh/SagerNet/sing-geoip@rule-set/geoip-cn.srs",
                                     base('c') + "SagerNet/sing-geoip/rule-set/geoip-cn.srs"}));
        QCOMPARE(RuleSetService::mirrorUrls(QStringLiteral("geosite-cn")).at(2),
                 base('c') + "SagerNet/sing-geosite/rule-set/geosite-cn.srs");
        // remoteUrl is the first mirror's address, with the '!' in the tag kept as it is.
        QCOMPARE(RuleSetService::remoteUrl(QStringLiteral("geosite-geolocation-!cn")),
                 base('a') + "gh/SagerNet/sing-geosite@rule-set/geosite-geolocation-!cn.srs");
        // The list URLs follow the same mapping, starting from the configured first-mirror URL.
        QCOMPARE(RuleSetService::pacListUrls(), QStringList({base('a') + "gh/owner/rules@release/proxy.txt",
                                                             base('b') + "gh/owner/rules@release/proxy.txt",
                                                             base('c') + "owner/rules/release/proxy.txt"}));
        QCOMPARE(RuleSetService::folder(), m_docs.path() + QStringLiteral("/rule_sets"));
    }

    // The shipped copies are real files that pass the client's own checks.
    void shippedAssetsPassChecks()
    {
        for (const QString &tag : RuleSetService::tags())
            QVERIFY2(RuleSetService::isValidRuleSetFile(QStringLiteral(":/assets/rule_sets/") + tag + ".srs"),
                     qPrintable(tag));
        QFile list(QStringLiteral(":/assets/rule_sets/proxy.txt"));
        // At least 1024 bytes, the size ensureInitialFiles treats as the floor for a list, and
        // more than 1000 parsed names.
        QVERIFY(list.size() >= 1024);
        QVERIFY(PacService::parseProxyTxtSync(list.fileName()).size() > 1000);
    }

    void ensureInitialFiles()
    {
        const QString folder = RuleSetService::folder();
        writeFile(folder + "/geosite-cn.srs", "SRS"); // exactly 3 bytes: replaced
        const QByteArray kept = srs(64, 'k');
        writeFile(folder + "/geoip-cn.srs", kept);                    // valid: kept
        writeFile(folder + "/geosite-geolocation-!cn.srs", "<html>"); // not SRS: replaced
        writeFile(folder + "/pac-proxy.txt", pacList().left(1000));   // under 1024 bytes: replaced
        // The .srs extractions log their size in MB with one decimal, and the list logs whole KB.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             R"(^\[rule_set\] extracted geosite-cn from bundle \(\d+\.\d MB\)$)")));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral(
                                 R"(^\[rule_set\] extracted geosite-geolocation-!cn from bundle \(\d+\.\d MB\)$)")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             R"(^\[rule_set\] extracted pac-proxy from bundle \(\d+ KB\)$)")));
        runTask(RuleSetService::ensureInitialFiles());
        QFile shipped(QStringLiteral(":/assets/rule_sets/geosite-cn.srs"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(folder + "/geosite-cn.srs"), shipped.readAll());
        QCOMPARE(readFile(folder + "/geoip-cn.srs"), kept);
        // The replaced file is only checked for validity, not compared with its resource.
        QVERIFY(RuleSetService::isValidRuleSetFile(folder + "/geosite-geolocation-!cn.srs"));
        QVERIFY(QFileInfo(folder + "/pac-proxy.txt").size() >= 1024);

        // A list of 1024 bytes or more without one readable domain is no list.
        writeFile(folder + "/pac-proxy.txt", "payload:\n" + QByteArray(2000, '#'));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             R"(^\[rule_set\] extracted pac-proxy from bundle \(\d+ KB\)$)")));
        runTask(RuleSetService::ensureInitialFiles());
        // isValidPacList rejects a list with no readable domain, so passing here shows the
        // '#'-filled file was replaced.
        QVERIFY(RuleSetService::isValidPacList(folder + "/pac-proxy.txt"));

        // A list of at least 1024 bytes and valid rule sets are left alone.
        const QByteArray ownList = pacList() + QByteArray(1024, '#');
        // A valid list with 1024 extra comment bytes; the byte-for-byte comparison shows an
        // acceptable file is not rewritten.
        writeFile(folder + "/pac-proxy.txt", ownList);
        runTask(RuleSetService::ensureInitialFiles());
        QCOMPARE(readFile(folder + "/pac-proxy.txt"), ownList);
        QCOMPARE(readFile(folder + "/geoip-cn.srs"), kept);
    }

    void localFilesAndDates()
    {
        // With no files at all, localPaths gives nullopt rather than an empty map, while
        // localFileDates still lists every tag, each without a date.
        QCOMPARE(runTask(RuleSetService::localPaths()), std::nullopt);
        auto dates = runTask(RuleSetService::localFileDates());
        QCOMPARE(dates.keys(), QStringList({"geoip-cn", "geosite-cn", "geosite-geolocation-!cn"}));
        for (const auto &d : dates)
            QVERIFY(!d);
        QCOMPARE(runTask(RuleSetService::localPacProxyFile()), std::nullopt);
        QCOMPARE(runTask(RuleSetService::pacProxyLastUpdated()), std::nullopt);

        // Only one rule set is written, so localPaths then reports just that tag and the other
        // dates stay empty.
        writeFile(RuleSetService::ruleSetPath("geoip-cn"), srs(10, 'g'));
        writeFile(RuleSetService::pacProxyPath(), pacList());
        const auto paths = runTask(RuleSetService::localPaths());
        QVERIFY(paths);
        QCOMPARE(paths->size(), 1);
        QCOMPARE(paths->value("geoip-cn"), RuleSetService::ruleSetPath("geoip-cn"));
        dates = runTask(RuleSetService::localFileDates());
        QVERIFY(dates.value("geoip-cn").has_value());
        QVERIFY(!dates.value("geosite-cn").has_value());
        QCOMPARE(runTask(RuleSetService::localPacProxyFile()), std::optional<QString>(RuleSetService::pacProxyPath()));
        QVERIFY(runTask(RuleSetService::pacProxyLastUpdated()).has_value());
    }

    void downloadsThroughProxyWithFallback()
    {
        // geosite-cn tries mirror a then b, geoip-cn tries a, b and c, and geolocation-!cn only a:
        // 2 + 3 + 1 = 6 requests, the least the proxy must have seen.
        const QByteArray geositeCn = srs(3000, 'a');
        const QByteArray geoip = srs(2000, 'b');
        const QByteArray notCn = srs(5000, 'c');
        // geosite-cn: first mirror answers a 12 KB HTML page with status 200.
        m_replies.insert(srsPath("geosite-cn", 0), TestHttpReply::text(htmlPage(12 * 1024)));
        m_replies.insert(srsPath("geosite-cn", 1), TestHttpReply::text(geositeCn));
        // geoip-cn: 404, then success on the raw host.
        m_replies.insert(srsPath("geoip-cn", 2), TestHttpReply::text(geoip));
        m_replies.insert(srsPath("geosite-geolocation-!cn", 0), TestHttpReply::text(notCn));

        // The 12 * 1024-byte page is reported as 12.0 KB in the first mirror's failure text.
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable(QStringLiteral(
                           "[rule_set] geosite-cn failed from %1: 文件格式错误(12.0 KB)，可能是 CDN 返回的 HTML 错误页")
                           .arg(RuleSetService::mirrorUrls("geosite-cn").at(0))));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             R"(^\[rule_set\] geoip-cn failed from .*/a/.*: .*HTTP 404)")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             R"(^\[rule_set\] geoip-cn failed from .*/b/.*: .*HTTP 404)")));
        // The call succeeds overall because each tag found a valid copy on some mirror.
        QCOMPARE(failureOf(RuleSetService::downloadRuleSets()), QString());

        QCOMPARE(readFile(RuleSetService::ruleSetPath("geosite-cn")), geositeCn);
        QCOMPARE(readFile(RuleSetService::ruleSetPath("geoip-cn")), geoip);
        QCOMPARE(readFile(RuleSetService::ruleSetPath("geosite-geolocation-!cn")), notCn);
        // No .tmp download file may remain in the folder afterwards.
        QCOMPARE(QDir(RuleSetService::folder()).entryList({"*.tmp"}, QDir::Files), QStringList());
        // Everything went through the local proxy, with the downloader's headers.
        QVERIFY(m_proxy.requestCount() >= 6);
        // Checks the downloader's headers on the last request the server saw.
        QCOMPARE(m_server.lastRequest().header("user-agent"), QByteArray("Mozilla/5.0 (compatible; QuibClient/1.0)"));
        QCOMPARE(m_server.lastRequest().header("accept"), QByteArray("application/octet-stream, */*"));
    }

    // geoip-cn failing everywhere: the other two are replaced, the old geoip
    // file stays, no download file is left and the geoip failure is raised.
    void oneRuleSetFailsEverywhere()
    {
        const QByteArray oldGeoip = srs(100, 'o');
        writeFile(RuleSetService::ruleSetPath("geoip-cn"), oldGeoip);
        writeFile(RuleSetService::ruleSetPath("geosite-cn"), srs(100, 'o'));
        m_replies.insert(srsPath("geosite-cn", 0), TestHttpReply::text(srs(300, 'n')));
        m_replies.insert(srsPath("geosite-geolocation-!cn", 0), TestHttpReply::text(srs(300, 'm')));
        // A two-byte body is shorter than the SRS magic, and its failure text gives the size as
        // 0.0 KB.
        m_replies.insert(srsPath("geoip-cn", 0), TestHttpReply::text("SR"));
        // HTML from the second mirror is reported as a format error, with its size shown as 2.0
        // KB.
        m_replies.insert(srsPath("geoip-cn", 1), TestHttpReply::text(htmlPage(2048)));
        // A cut transfer: the mirror stops after part of the body.
        TestHttpReply cut = TestHttpReply::text(srs(4000, 'x'));
        // The third mirror sends 200 bytes of a 4000-byte body and then stops, so geoip-cn fails
        // on every mirror.
        cut.stallAfterBytes = 200;
        m_replies.insert(srsPath("geoip-cn", 2), cut);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             R"(geoip-cn failed from .*/a/.*文件异常\(0\.0 KB\)，文件为空)")));
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral(R"(geoip-cn failed from .*/b/.*文件格式错误\(2\.0 KB\))")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(R"(geoip-cn failed from .*/c/)")));
        // The task fails because of geoip-cn, yet the other two tags are still written.
        const QString failure = failureOf(RuleSetService::downloadRuleSets());
        QVERIFY(!failure.isEmpty());
        // The earlier geoip file survives, so a failed download leaves the working copy in place.
        QCOMPARE(readFile(RuleSetService::ruleSetPath("geoip-cn")), oldGeoip);
        QCOMPARE(readFile(RuleSetService::ruleSetPath("geosite-cn")), srs(300, 'n'));
        QCOMPARE(readFile(RuleSetService::ruleSetPath("geosite-geolocation-!cn")), srs(300, 'm'));
        QCOMPARE(QDir(RuleSetService::folder()).entryList({"*.tmp"}, QDir::Files), QStringList());
    }

    void pacListDownload_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("valid list") << pacList() << "";
        QTest::newRow("99 bytes") << QByteArray(99, 'a') << "文件异常，内容为空 (99 bytes)";
        QTest::newRow("html page with a colour") << htmlPage(4096) << "文件格式错误，非域名列表格式";
        QTest::newRow("no list markers") << QByteArray(2000, 'z') << "文件格式错误，非域名列表格式";
        // What the start-up copy would not take either: a short list, or one
        // in which no entry is a domain.
        QTest::newRow("short list") << pacList().left(600) << "文件异常，内容过少 (600 bytes)";
        // Grown to at least 4000 bytes so size alone cannot reject it. Then '+.' has no name,
        // 'localhost' has no dot, and the DOMAIN line is not a quoted entry.
        QByteArray noDomain("payload:\n");
        while (noDomain.size() < 4000)
            noDomain.append("  - '+.'\n  - 'localhost'\n  - DOMAIN,a.example\n# comment\n");
        QTest::newRow("no readable domain") << noDomain << "文件格式错误，列表中没有可读的域名";
    }
    void pacListDownload()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        // The old list ends with a marker comment, so its survival can be told apart from any new
        // body.
        const QByteArray old = pacList() + "# old\n";
        writeFile(RuleSetService::pacProxyPath(), old);
        // All three mirrors return the same body, so a bad body fails on each mirror with the same
        // text.
        for (int i = 0; i < 3; ++i)
            m_replies.insert(QUrl(RuleSetService::pacListUrls().at(i)).path(), TestHttpReply::text(body));
        if (failure.isEmpty()) {
            QTest::ignoreMessage(QtDebugMsg,
                                 QRegularExpression(QStringLiteral(R"(^\[rule_set\] pac-proxy downloaded: \d+ KB$)")));
        } else {
            for (int i = 0; i < 3; ++i)
                QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("[rule_set] pac-proxy failed from %1: %2")
                                                                .arg(RuleSetService::pacListUrls().at(i), failure)));
        }
        QCOMPARE(failureOf(RuleSetService::downloadPacProxyDomains()), failure);
        // On failure the previous list is left unchanged; on success the file holds exactly the
        // downloaded body.
        QCOMPARE(readFile(RuleSetService::pacProxyPath()), failure.isEmpty() ? body : old);
        QVERIFY(!QFileInfo::exists(RuleSetService::pacProxyPath() + ".tmp"));
        if (failure.isEmpty())
            QCOMPARE(m_server.lastRequest().header("accept"), QByteArray("text/plain, */*"));
    }

    // Without a running tunnel every mirror fails at the local proxy.
    void noTunnel()
    {
        RuleSetService::Sources s = RuleSetService::sources();
        const RuleSetService::Sources saved = s;
        // A port that was just listened on and then closed is free, so using it as the proxy port
        // gets connections refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        s.proxyPort = closed.serverPort();
        closed.close();
        RuleSetService::setSources(s);
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("pac-proxy failed from")));
        QVERIFY(!failureOf(RuleSetService::downloadPacProxyDomains()).isEmpty());
        // Restores the shared sources before the last check, so later tests keep the working
        // proxy.
        RuleSetService::setSources(saved);
        // The origin server saw no request: every mirror failed at the proxy.
        QCOMPARE(m_server.requestCount(), 0);
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRuleSetService)
#include "tst_rule_set_service.moc"
