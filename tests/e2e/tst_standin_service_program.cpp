// The standalone stand-in service that scripts/run starts for the demo: every
// address of the demo settings must answer, at the paths the client itself
// builds from them. The program runs on ports the system picks (its port
// options), and each demo URL is asked with its port replaced accordingly.

#include "config/build_settings.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/json/yaml.h"
#include "services/rule_set_service.h"
#include "support/loopback_tls.h"
#include "support/standin_public.h"
#include "support/standin_service.h"
#include "support/standin_subscription.h"
#include "support/test_process.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Starts the standin_service program as a child process and checks over HTTPS that every demo URL
// the client builds from BuildSettings answers as expected, once its port is mapped onto the
// program's. initTestCase starts the shared program with --any-ports, reads the five ports from
// its ready line into m_portFor and loads the test CA into m_tls. onProgram() and get() rely on
// both, so the data-driven rows depend on that setup. The other tests start their own copies with
// extra options: more nodes, shared ports, or options that must make the program exit with code 2.
// Answer carries one reply's status, body, X-Orvex-Encrypt header and transport error.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray encryptHeader;
    QString error;
};

// A shipped file as the mirrors serve it.
QByteArray mirrorBytes(const QString &name)
{
    // mirrorRelease turns the shipped file into the bytes the mirrors serve. An unreadable
    // resource gives an empty array.
    QFile file(QStringLiteral(":/assets/rule_sets/") + name);
    return file.open(QIODevice::ReadOnly) ? StandinPublicRoutes::mirrorRelease(file.readAll()) : QByteArray();
}

} // namespace

class TestStandinServiceProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void demoUrlsAnswer_data();
    void demoUrlsAnswer();
    void demoAccountSignsIn();
    void nodesOptionGivesLoopbackList();
    void rolesOnOnePortShareIt();
    void badOptionRefused_data();
    void badOptionRefused();

private:
    // The ports named by a ready line, in its order (panel, mirrors, subscription, public).
    static QList<quint16> readyPorts(const QString &ready);
    // `url` (a demo URL) with its port replaced by the one the program got
    // for that server.
    QUrl onProgram(const QString &url) const;
    Answer get(const QUrl &url, const QByteArray &method = "GET", const QByteArray &body = {});

    // The shared program for the data-driven tests, killed in cleanupTestCase.
    TestProcess m_program;
    // Keyed by demo port alone, so demo hosts that share a port map to the same server of the
    // program.
    QMap<quint16, quint16> m_portFor; // demo port -> the program's port
    QNetworkAccessManager m_network;
    // Trusts only the test CA loaded in initTestCase.
    QSslConfiguration m_tls;
};

void TestStandinServiceProgram::initTestCase()
{
    // Qt's test mode redirects standard locations to test-only paths.
    QStandardPaths::setTestModeEnabled(true);
    ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
    // --any-ports lets the system choose every port the program listens on.
    QVERIFY2(m_program.start(QStringLiteral("standin_service"), {QStringLiteral("--any-ports")}),
             qPrintable(m_program.errorText()));
    QString ready;
    // Waits up to 20 s for the ready line, which also carries the ports.
    QVERIFY2(m_program.waitForLine(QStringLiteral("standin_service ready"), 20000, &ready),
             qPrintable(m_program.output()));
    const QList<quint16> own = readyPorts(ready);
    // The program reports five ports, in this order: panel, two mirrors, subscription, public.
    QVERIFY2(own.size() == 5, qPrintable(ready));

    const BuildSettings &demo = BuildSettings::compiled();
    // Takes the URL's explicit port, or the scheme default passed as fallback when it has none.
    auto demoPort = [](const QString &url, int fallback) { return quint16(QUrl(url).port(fallback)); };
    // The middleware and API domains both go to the panel port.
    m_portFor[demoPort(QStringLiteral("https://") + demo.middlewareDomain, 443)] = own.at(0);
    m_portFor[demoPort(QStringLiteral("https://") + demo.apiDomain, 443)] = own.at(0);
    m_portFor[demoPort(demo.configMirrors.value(0), 443)] = own.at(1);
    m_portFor[demoPort(demo.configMirrors.value(1), 443)] = own.at(2);
    m_portFor[demoPort(QStringLiteral("https://") + demo.subscribeDomain, 443)] = own.at(3);
    // The connectivity check is plain HTTP, so its default is 80, and it is served on the public
    // port.
    m_portFor[demoPort(demo.connectivityCheckUrl, 80)] = own.at(4);

    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.setCaCertificates(QSslCertificate::fromPath(QStringLiteral(ORVEX_TEST_KEYS_DIR "/ca.pem")));
    // Fails if the CA file is missing or cannot be parsed.
    QVERIFY(!m_tls.caCertificates().isEmpty());
}

void TestStandinServiceProgram::cleanupTestCase() { m_program.kill(); }

QList<quint16> TestStandinServiceProgram::readyPorts(const QString &ready)
{
    // Compiled once. For example, "panel 4001, mirrors 4002 4003, subscription 4004, public 4005;"
    // gives [4001, 4002, 4003, 4004, 4005].
    static const QRegularExpression form(
        QStringLiteral("panel (\\d+), mirrors (\\d+) (\\d+), subscription (\\d+), public (\\d+);"));
    const auto m = form.match(ready);
    QList<quint16> ports;
    // Without a match the list stays empty, and the callers' size check then reports the line.
    for (int i = 1; m.hasMatch() && i <= 5; ++i)
        ports << quint16(m.captured(i).toUInt());
    return ports;
}

QUrl TestStandinServiceProgram::onProgram(const QString &url) const
{
    QUrl u(url);
    // The scheme decides the default port: 443 for https, 80 for anything else.
    const quint16 demoPort = quint16(u.port(u.scheme() == QLatin1String("https") ? 443 : 80));
    if (m_portFor.contains(demoPort))
        u.setPort(m_portFor.value(demoPort));
    else
        u.setPort(1); // a demo server the program does not run: nothing answers
    return u;
}

Answer TestStandinServiceProgram::get(const QUrl &url, const QByteArray &method, const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_tls);
    // Manual redirects keep the status of the first reply, so a redirect is not followed and
    // counted as an answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Each transfer gives up after 20 s without progress; the 30 s timer at 308 bounds the whole
    // wait.
    request.setTransferTimeout(20000);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Runs a local event loop until the reply finishes or the timer fires.
    loop.exec();
    Answer a;
    // Still unfinished means the 30 s timer fired, so the request is aborted.
    if (!reply->isFinished()) {
        reply->abort();
        a.error = QStringLiteral("no answer in time");
    } else if (reply->error() != QNetworkReply::NoError &&
               reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
        // Only failures with no HTTP status count as errors, so a 404 is an answer, which the 404
        // rows need.
        a.error = reply->errorString();
    }
    // Stays 0 when no HTTP reply arrived.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.encryptHeader = reply->rawHeader("X-Orvex-Encrypt").trimmed();
    // Deleted later from the event loop rather than immediately.
    reply->deleteLater();
    return a;
}

void TestStandinServiceProgram::demoUrlsAnswer_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    // An empty column means that check is skipped.
    QTest::addColumn<QByteArray>("body");     // exact body, when given
    QTest::addColumn<QByteArray>("contains"); // part of the body, when given

    const BuildSettings &demo = BuildSettings::compiled();
    // The connectivity check must answer 204 with no body.
    QTest::newRow("connectivity check") << demo.connectivityCheckUrl << 204 << QByteArray() << QByteArray();
    QUrl ipJson(demo.ipEchoUrl);
    ipJson.setQuery(QStringLiteral("format=json"));
    QTest::newRow("ip echo, json") << ipJson.toString() << 200 << QByteArray(R"({"ip":"127.0.0.1"})") << QByteArray();
    QTest::newRow("ip echo, text") << demo.ipEchoUrl << 200 << QByteArray("127.0.0.1") << QByteArray();

    // The URLs the client's rule-set update asks for, every mirror.
    for (const QString &tag : RuleSetService::tags()) {
        const QStringList urls = RuleSetService::mirrorUrls(tag);
        // The client builds one URL per configured mirror.
        QCOMPARE(urls.size(), demo.ruleSetMirrors.size());
        for (int i = 0; i < urls.size(); ++i)
            QTest::addRow("rule set %s, mirror %d", qPrintable(tag), i)
                << urls.at(i) << 200 << mirrorBytes(tag + QStringLiteral(".srs")) << QByteArray();
    }
    const QStringList pac = RuleSetService::pacListUrls();
    QCOMPARE(pac.size(), demo.ruleSetMirrors.size());
    for (int i = 0; i < pac.size(); ++i)
        QTest::addRow("pac list, mirror %d", i)
            << pac.at(i) << 200 << mirrorBytes(QStringLiteral("proxy.txt")) << QByteArray();
    // The third mirror, asked with this path form, must answer 404.
    QTest::newRow("rule set in the other mirror form")
        << demo.ruleSetMirrors.value(2) + QStringLiteral("gh/SagerNet/sing-geoip@rule-set/geoip-cn.srs") << 404
        << QByteArray() << QByteArray();
    // A tag that is not shipped must answer 404.
    QTest::newRow("rule set that does not exist")
        << demo.ruleSetMirrors.value(0) + QStringLiteral("gh/SagerNet/sing-geosite@rule-set/geosite-xx.srs") << 404
        << QByteArray() << QByteArray();
    // A geoip file asked under the geosite repository path must answer 404.
    QTest::newRow("rule set from the wrong repository")
        << demo.ruleSetMirrors.value(0) + QStringLiteral("gh/SagerNet/sing-geosite@rule-set/geoip-cn.srs") << 404
        << QByteArray() << QByteArray();

    QString chat = demo.chatHost;
    // Ensures exactly one slash before the path is appended.
    if (!chat.endsWith(u'/'))
        chat += u'/';
    // Only part of the body is checked: it must contain window.$crisp.
    QTest::newRow("chat page") << chat + QStringLiteral("chat/embed/?website_id=") + demo.chatSiteId << 200
                               << QByteArray() << QByteArray("window.$crisp");

    // Each configuration mirror's own URL must answer 200; the body-size check is at 395.
    for (int i = 0; i < demo.configMirrors.size(); ++i)
        QTest::addRow("configuration mirror %d", i) << demo.configMirrors.at(i) << 200 << QByteArray() << QByteArray();
    QTest::newRow("subscription, demo token") << QStringLiteral("https://%1/sumapi/%2/bluebird")
                                                     .arg(demo.subscribeDomain, QStringLiteral("demo-sub-7f3a9c1e5b"))
                                              << 200 << QByteArray() << QByteArray();
    // The panel config only needs to contain a "ret" key.
    QTest::newRow("panel config") << QStringLiteral("https://%1/api/v1/getconfig").arg(demo.apiDomain) << 200
                                  << QByteArray() << QByteArray("\"ret\"");
}

void TestStandinServiceProgram::demoUrlsAnswer()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contains);
    // Every row is asked on the program's port, not the demo port.
    const Answer a = get(onProgram(url));
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.status, status);
    // Reports sizes only, because the bodies may be binary.
    if (!body.isEmpty())
        QVERIFY2(a.body == body,
                 qPrintable(QStringLiteral("%1 bytes, %2 expected").arg(a.body.size()).arg(body.size())));
    if (!contains.isEmpty())
        QVERIFY2(a.body.contains(contains), a.body.left(200).constData());
    // The subscription row must also carry the aes-128-cbc header and a non-empty body.
    if (QTest::currentDataTag() == QLatin1String("subscription, demo token")) {
        QCOMPARE(a.encryptHeader, QByteArray("aes-128-cbc"));
        QVERIFY(!a.body.trimmed().isEmpty());
    }
    if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("configuration mirror")))
        QVERIFY(a.body.size() > 100);
}

void TestStandinServiceProgram::demoAccountSignsIn()
{
    const BuildSettings &demo = BuildSettings::compiled();
    Json credentials = {{"email", StandinService::demoEmail.toStdString()},
                        {"passwd", StandinService::demoPassword.toStdString()}};
    const Answer a = get(onProgram(QStringLiteral("https://%1/api/v1/login").arg(demo.apiDomain)), "POST",
                         QByteArray::fromStdString(credentials.dump()));
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.status, 200);
    // Parsing without exceptions yields a discarded value on bad JSON, which the is_object check
    // rejects.
    const Json reply = Json::parse(a.body.toStdString(), nullptr, false);
    // ret 1 means the sign-in was accepted; the default 0 makes a reply without ret fail.
    QVERIFY2(reply.is_object() && reply.value("ret", 0) == 1, a.body.left(200).constData());

    // The same request with a wrong password must be refused.
    credentials["passwd"] = "wrong";
    const Answer refused = get(onProgram(QStringLiteral("https://%1/api/v1/login").arg(demo.apiDomain)), "POST",
                               QByteArray::fromStdString(credentials.dump()));
    const Json refusal = Json::parse(refused.body.toStdString(), nullptr, false);
    // The default 1 makes a reply without ret fail here as well.
    QVERIFY2(refusal.is_object() && refusal.value("ret", 1) != 1, refused.body.left(200).constData());
}

void TestStandinServiceProgram::nodesOptionGivesLoopbackList()
{
    // Seven nodes over the program's five ports: every port comes up, the
    // first two twice, and the client's importer takes each node.
    TestProcess program;
    QVERIFY2(program.start(QStringLiteral("standin_service"),
                           {QStringLiteral("--any-ports"), QStringLiteral("--nodes"), QStringLiteral("7")}),
             qPrintable(program.errorText()));
    QString ready;
    QVERIFY2(program.waitForLine(QStringLiteral("standin_service ready"), 20000, &ready), qPrintable(program.output()));
    const QList<quint16> own = readyPorts(ready);
    QVERIFY2(own.size() == 5, qPrintable(ready));
    const Answer a =
        get(QUrl(QStringLiteral("https://localhost:%1/sumapi/demo-sub-7f3a9c1e5b/bluebird").arg(own.at(3))));
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.status, 200);
    // Decrypted the way the client does, with the demo email and the program's configuration salt.
    const QByteArray text =
        QuibAdapter::_decryptSubscription(a.body, StandinService::demoEmail, StandinService::configSalt()).toUtf8();
    // Parsed twice, once with typed values and once with scalars kept as text, because the
    // importer takes both.
    const Json typed = yamlToJson(text);
    const Json written = yamlToJson(text, YamlScalarPolicy::Text);
    QVERIFY(typed.contains("proxies") && typed.at("proxies").is_array());
    QCOMPARE(int(typed.at("proxies").size()), 7);
    QSet<QString> names;
    for (int i = 0; i < 7; ++i) {
        const std::optional<Server> server =
            QuibAdapter::_clashProxyToServer(typed.at("proxies").at(i), i, written.at("proxies").at(i));
        QVERIFY2(server, qPrintable(QString::number(i)));
        QCOMPARE(server->host, QStringLiteral("127.0.0.1"));
        // Node i is on port own.at(i % 5). For example, node 5 gets own.at(0) and node 6 gets
        // own.at(1).
        QCOMPARE(server->port, int(own.at(i % 5)));
        names << server->name;
    }
    // Seven distinct names, so no node is given another's name.
    QCOMPARE(names.size(), 7);
    QVERIFY(names.contains(QStringLiteral("节点 001")));
}

// Settings that put the panel, both configuration mirrors and the
// subscription on one port (one host serving them all, as a real service
// may): the program comes up and answers each role there.
void TestStandinServiceProgram::rolesOnOnePortShareIt()
{
    // Lets the system pick a free local port, then closes the socket so the program can bind it.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    TestProcess program;
    // The panel, both mirrors and the subscription get the same port; the public role keeps
    // --any-ports.
    QVERIFY2(program.start(QStringLiteral("standin_service"),
                           {QStringLiteral("--any-ports"), QStringLiteral("--panel-port"), port,
                            QStringLiteral("--mirror-a-port"), port, QStringLiteral("--mirror-b-port"), port,
                            QStringLiteral("--subscription-port"), port}),
             qPrintable(program.errorText()));
    QString ready;
    QVERIFY2(program.waitForLine(QStringLiteral("standin_service ready"), 20000, &ready), qPrintable(program.output()));
    const QList<quint16> own = readyPorts(ready);
    QVERIFY2(own.size() == 5, qPrintable(ready));
    // The first four reported ports must all equal the shared one.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(QString::number(own.at(i)), port);
    const QString base = QStringLiteral("https://localhost:") + port;
    // The mirror, subscription and panel roles are each reached on the single shared port.
    const Answer mirror = get(QUrl(base + QStringLiteral("/config.bin")));
    QVERIFY2(mirror.error.isEmpty(), qPrintable(mirror.error));
    QCOMPARE(mirror.status, 200);
    QVERIFY(mirror.body.size() > 100);
    const Answer subscription = get(QUrl(base + QStringLiteral("/sumapi/demo-sub-7f3a9c1e5b/bluebird")));
    QVERIFY2(subscription.error.isEmpty(), qPrintable(subscription.error));
    QCOMPARE(subscription.status, 200);
    QCOMPARE(subscription.encryptHeader, QByteArray("aes-128-cbc"));
    const Json credentials = {{"email", StandinService::demoEmail.toStdString()},
                              {"passwd", StandinService::demoPassword.toStdString()}};
    const Answer login =
        get(QUrl(base + QStringLiteral("/api/v1/login")), "POST", QByteArray::fromStdString(credentials.dump()));
    QCOMPARE(login.status, 200);
    const Json reply = Json::parse(login.body.toStdString(), nullptr, false);
    QVERIFY2(reply.is_object() && reply.value("ret", 0) == 1, login.body.left(200).constData());
    // This copy of the program is stopped here, not by cleanupTestCase.
    program.kill();
}

void TestStandinServiceProgram::badOptionRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // 70000 is above the largest TCP port, 65535.
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--public-port"), QStringLiteral("70000")};
    QTest::newRow("no nodes") << QStringList{QStringLiteral("--nodes"), QStringLiteral("0")};
    QTest::newRow("nodes not a number") << QStringList{QStringLiteral("--nodes"), QStringLiteral("many")};
    QTest::newRow("nodes negative") << QStringList{QStringLiteral("--nodes"), QStringLiteral("-3")};
}

void TestStandinServiceProgram::badOptionRefused()
{
    QFETCH(QStringList, arguments);
    TestProcess bad;
    QVERIFY2(bad.start(QStringLiteral("standin_service"), arguments), qPrintable(bad.errorText()));
    // Must exit on its own within 20 s.
    QVERIFY(bad.waitForExit(20000));
    // Every bad option must give exit code 2.
    QCOMPARE(bad.exitCode(), 2);
    // A refused program must never print its ready line.
    QVERIFY(!bad.output().contains(QStringLiteral("ready")));
}

// No widgets are needed, so QTest uses a QCoreApplication.
QTEST_GUILESS_MAIN(TestStandinServiceProgram)
#include "tst_standin_service_program.moc"
