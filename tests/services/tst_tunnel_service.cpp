#include "services/singbox_config.h"
#include "services/tunnel_service.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/standin_core_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using Status = TunnelStatus;

namespace {
constexpr int kWait = 15000;

// Whether a port can be bound again: the core that held it has ended.
bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}
} // namespace

class TestTunnelService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void defaults();
    void startDetection_data();
    void startDetection();
    void startTimeoutShowsLastFiveLines();
    void garbageOutputEndsInTimeout();
    void exitBeforeStart_data();
    void exitBeforeStart();
    void exitAfterStart();
    void logKeepsLastFifty();
    void chattyCoreEchoIsBounded();
    void disconnectOfCoreIgnoringTermination();
    void disconnectWhileDisconnectedDoesNothing();
    void reconnectWhileConnected();
    void connectFromErrorStopsLeftoverCore();
    void overlappingConnectsLeaveOneCore_data();
    void overlappingConnectsLeaveOneCore();
    void missingOrBrokenCore_data();
    void missingOrBrokenCore();
    void mixedPortInUse();
    void configurationTextAsBuilt();
    void publicIpThroughLocalProxy();
    void httpThroughMixedPortAndRates();
    void ratesAreToldAsTheyChange();
    void newLinesAreToldWithinASecond();
    void lateCallbacksOfOldAttemptDoNothing();
    void disposeEndsTheCoreAndSilences();
    void configurationGoesWhenTheCoreStopsForGood_data();
    void configurationGoesWhenTheCoreStopsForGood();
};

void TestTunnelService::defaults()
{
    const TunnelService::Options options;
    QCOMPARE(options.mixedPort, quint16(10808));
    QCOMPARE(options.controllerPort, quint16(9090));
    QCOMPARE(options.pacPort, quint16(17890));
    QCOMPARE(options.timings.startTimeoutMs, 10000);
    QCOMPARE(options.timings.autoSelectStartTimeoutMs, 15000);
    QCOMPARE(options.timings.stopWaitMs, 3000);
    QCOMPARE(options.timings.pollAttempts, 20);
    QCOMPARE(options.timings.pollIntervalMs, 500);
    QCOMPARE(tunnelStatusText(TunnelStatus::disconnecting), QStringLiteral("TunnelStatus.disconnecting"));

    StandinCoreFixture fixture;
    TunnelService::Options custom = fixture.options();
    custom.configPath.clear();
    TunnelService service(custom);
    // Beside the executable when that folder is writable.
    QCOMPARE(QFileInfo(service.configPath()).fileName(), QStringLiteral("orvex_singbox_debug.json"));
    QCOMPARE(QFileInfo(service.configPath()).absolutePath(),
             QFileInfo(StandinCoreFixture::standinPath()).absolutePath());
    QCOMPARE(service.status(), Status::disconnected);
    QVERIFY(service.isSingboxAvailable());
}

void TestTunnelService::startDetection_data()
{
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("startLine");
    QTest::newRow("real lines on stderr") << QByteArray("stderr") << QByteArray();
    QTest::newRow("real lines on stdout") << QByteArray("stdout") << QByteArray();
    QTest::newRow("inbound/started") << QByteArray("stdout") << QByteArray("INFO inbound/started");
    QTest::newRow("quoted started") << QByteArray("stderr") << QByteArray("{\"level\":\"info\",\"msg\":\"started\"}");
    QTest::newRow("started and mixed") << QByteArray("stderr")
                                       << QByteArray("\x1b[36mINFO\x1b[0m mixed listener started");
}

void TestTunnelService::startDetection()
{
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, startLine);
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_LOG_CHANNEL", channel);
    if (!startLine.isEmpty())
        fixture.setScenario("STANDIN_CORE_START_LINE", startLine);
    auto service = fixture.makeService();
    StatusTrail trail(service.get());
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QCOMPARE(trail.statuses, (QList<Status>{Status::connecting, Status::connected}));
    QVERIFY(service->connectedAt().has_value());
    QCOMPARE(service->currentServer()->name, QStringLiteral("n1"));
    QVERIFY(!service->recentLogs().isEmpty());
    // The configuration beside the stand-in carries the test's ports.
    QFile config(service->configPath());
    QVERIFY(config.open(QIODevice::ReadOnly));
    const Json document = Json::parse(config.readAll().toStdString());
    QCOMPARE(document["inbounds"][0]["listen_port"].get<int>(), int(fixture.mixedPort));
    runTask(service->disconnect());
    QCOMPARE(service->status(), Status::disconnected);
}

void TestTunnelService::startTimeoutShowsLastFiveLines()
{
    StandinCoreFixture fixture;
    // Long enough for the core's lines to arrive first on a loaded machine.
    fixture.timings.startTimeoutMs = 6000;
    // "started" without "mixed" is no start line.
    fixture.setScenario("STANDIN_CORE_PRE_LINES", "line 1\nline 2\nline 3\nline 4\nline 5\nline 6");
    fixture.setScenario("STANDIN_CORE_START_LINE", "INFO router: rule-set started");
    auto service = fixture.makeService();
    StatusTrail trail(service.get());
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    const QString expected =
        QStringLiteral("连接超时\n最后日志:\nline 3\nline 4\nline 5\nline 6\nINFO router: rule-set started");
    QCOMPARE(*service->errorMessage(), expected);
    // The killed core's end of output adds no second error.
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(fixture.mixedPort), kWait);
    QTest::qWait(200);
    QCOMPARE(*service->errorMessage(), expected);
    QCOMPARE(trail.statuses, (QList<Status>{Status::connecting, Status::error}));
    // Nothing was set yet: the settings are only read, and none points at us.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), StandinCoreFixture::queryCommands(), kWait);
}

void TestTunnelService::garbageOutputEndsInTimeout()
{
    StandinCoreFixture fixture;
    fixture.timings.startTimeoutMs = 6000; // the lines arrive first, even under load
    fixture.setScenario("STANDIN_CORE_SCENARIO", "garbage");
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    QVERIFY(service->errorMessage()->startsWith(QStringLiteral("连接超时\n最后日志:\n")));
    QVERIFY(service->recentLogs().size() > 0);
}

void TestTunnelService::exitBeforeStart_data()
{
    QTest::addColumn<QByteArray>("preLines");
    QTest::addColumn<QByteArray>("unterminated");
    QTest::addColumn<QString>("expectedLines");
    const QString fatal =
        QStringLiteral("FATAL[0000] start service: initialize outbound[0]: parse uuid: invalid UUID length: 3");
    QTest::newRow("failure lines picked")
        << QByteArray("ok one\nerror: first\nok two\nfailed: second\nok three") << QByteArray("0")
        << QStringLiteral("error: first\nfailed: second\n") + fatal;
    QTest::newRow("unterminated fatal line, drained")
        << QByteArray("ok one\nWarning: Unknown field\nok two") << QByteArray("1")
        << QStringLiteral("Warning: Unknown field\n") + fatal;
}

void TestTunnelService::exitBeforeStart()
{
    QFETCH(QByteArray, preLines);
    QFETCH(QByteArray, unterminated);
    QFETCH(QString, expectedLines);
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_SCENARIO", "exit_early");
    fixture.setScenario("STANDIN_CORE_PRE_LINES", preLines);
    fixture.setScenario("STANDIN_CORE_UNTERMINATED", unterminated);
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    QCOMPARE(*service->errorMessage(), QStringLiteral("sing-box 意外退出\n") + expectedLines +
                                           QStringLiteral("\n\n配置文件：") + service->configPath());
}

void TestTunnelService::exitAfterStart()
{
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_SCENARIO", "exit_after_start");
    fixture.setScenario("STANDIN_CORE_EXIT_AFTER_MS", "1200");
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    const QString message = *service->errorMessage();
    QVERIFY2(message.startsWith(QStringLiteral("sing-box 意外退出\n")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("router: fatal error: connection table corrupted")), qPrintable(message));
    QVERIFY(!message.contains(QLatin1Char('\x1b')));
    QCOMPARE(service->uploadRate(), 0);
    QVERIFY(!service->connectedAt());
    // Applied on start, cleared on the failure, in that order.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), fixture.httpApplyCommands() + StandinCoreFixture::clearCommands(),
                              kWait);
}

void TestTunnelService::logKeepsLastFifty()
{
    StandinCoreFixture fixture;
    QStringList pre;
    for (int i = 1; i <= 60; ++i)
        pre << QStringLiteral("pre %1").arg(i);
    fixture.setScenario("STANDIN_CORE_PRE_LINES", pre.join(QLatin1Char('\n')).toUtf8() + "\n\n   ");
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    // The core's last lines may come after its start marker, in a later piece.
    QTRY_VERIFY_WITH_TIMEOUT(service->recentLogs().last().contains(QStringLiteral("sing-box started")), kWait);
    const QStringList logs = service->recentLogs();
    QCOMPARE(logs.size(), 50);
    // Blank lines are not kept; the start lines came last.
    QVERIFY(!logs.contains(QString()));
    QVERIFY(logs.first().startsWith(QStringLiteral("pre ")));
    const QStringList before = service->recentLogs();
    runTask(service->disconnect());
    QCOMPARE(before, logs);
}

// A chatty core: the client's own debug output echoes at most the set
// number of lines per second and then one line counting the rest, while the
// log and the start detection see every line.
void TestTunnelService::chattyCoreEchoIsBounded()
{
    LogCapture log;
    StandinCoreFixture fixture;
    QStringList pre;
    for (int i = 1; i <= 1000; ++i)
        pre << QStringLiteral("chatty %1").arg(i);
    fixture.setScenario("STANDIN_CORE_PRE_LINES", pre.join(QLatin1Char('\n')).toUtf8());
    TunnelService::Options options = fixture.options();
    options.coreEchoLinesPerSecond = 20;
    options.echoClock = [] { return qint64(5000); }; // one second that never ends
    TunnelService service(options);
    StandinCoreFixture::connect(service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service.status(), Status::connected, kWait);
    // The core's last lines may come after its start marker, in a later piece.
    QTRY_VERIFY_WITH_TIMEOUT(service.recentLogs().last().contains(QStringLiteral("sing-box started")), kWait);
    QCOMPARE(service.recentLogs().size(), 50);
    runTask(service.disconnect());

    const QStringList echoed = log.lines().filter(QStringLiteral("orvex.sing-box: [sing-box] "));
    QStringList dropped = echoed.filter(QStringLiteral(" lines dropped"));
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(echoed.size(), 21);
    QCOMPARE(echoed.at(0), QStringLiteral("orvex.sing-box: [sing-box] chatty 1"));
    QCOMPARE(echoed.at(19), QStringLiteral("orvex.sing-box: [sing-box] chatty 20"));
    static const QRegularExpression count(QStringLiteral("\\[sing-box\\] … (\\d+) lines dropped$"));
    const auto m = count.match(dropped.first());
    QVERIFY2(m.hasMatch(), qPrintable(dropped.first()));
    // Every line past the twentieth, the core's own start lines included.
    QVERIFY2(m.captured(1).toInt() > 980, qPrintable(dropped.first()));
}

void TestTunnelService::disconnectOfCoreIgnoringTermination()
{
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_IGNORE_TERM", "1");
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    StatusTrail trail(service.get());
    runTask(service->disconnect());
    QCOMPARE(trail.statuses, (QList<Status>{Status::disconnecting, Status::disconnected}));
    QVERIFY(!service->currentServer());
    // Given up on within the wait and killed: it does not outlive the disconnect.
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(fixture.mixedPort), 2000);
}

void TestTunnelService::disconnectWhileDisconnectedDoesNothing()
{
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    StatusTrail trail(service.get());
    runTask(service->disconnect());
    QCOMPARE(trail.notifications, 0);
    QVERIFY(fixture.regCommands().isEmpty());
}

void TestTunnelService::reconnectWhileConnected()
{
    StandinCoreFixture fixture;
    const QString record = fixture.dir.filePath(QStringLiteral("record.txt"));
    fixture.setScenario("STANDIN_CORE_RECORD", record.toUtf8());
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    StatusTrail trail(service.get());
    int mostCores = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { mostCores = qMax(mostCores, StandinCoreFixture::runningCores()); });
    sampler.start(20);
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n2", QStringLiteral("127.0.0.1"), 444, 2));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QCOMPARE(trail.statuses,
             (QList<Status>{Status::disconnecting, Status::disconnected, Status::connecting, Status::connected}));
    QCOMPARE(service->currentServer()->name, QStringLiteral("n2"));
    mostCores = qMax(mostCores, StandinCoreFixture::runningCores());
    QCOMPARE(mostCores, 1);
    // The first core ended before the second started.
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
#ifdef Q_OS_WIN
    // Windows ends a console program outright, so the first core writes no
    // exit of its own: the stop waited for its end (the status trail above).
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("start "));
    QVERIFY(lines[1].startsWith("start "));
    QVERIFY(lines[1] != lines[0]);
#else
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("start "));
    QVERIFY(lines[1].startsWith("exit " + lines[0].mid(6)));
    QVERIFY(lines[2].startsWith("start "));
#endif
    runTask(service->disconnect());
}

void TestTunnelService::connectFromErrorStopsLeftoverCore()
{
    // A core that ignores termination and never starts: after the time-out
    // it may still be running when the user connects again from the error.
    // The fixture's start time-out: the core that is to start must have the
    // time to, under load too.
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_IGNORE_TERM", "1");
    fixture.setScenario("STANDIN_CORE_SCENARIO", "no_start");
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    fixture.setScenario("STANDIN_CORE_SCENARIO", "normal");
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n2"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    runTask(service->disconnect());
}

// Two connects that both wait for a dying core (the button and the tray's
// quick connect, or two clicks in the error state): only the latest goes on,
// and at no time do two cores run.
void TestTunnelService::overlappingConnectsLeaveOneCore_data()
{
    QTest::addColumn<bool>("fromError");
    QTest::newRow("while connected") << false;
    QTest::newRow("from the error state") << true;
}

void TestTunnelService::overlappingConnectsLeaveOneCore()
{
    QFETCH(bool, fromError);
    StandinCoreFixture fixture; // its start time-out holds under load too
    // The core dies slowly: it ignores the termination and is killed later.
    fixture.setScenario("STANDIN_CORE_IGNORE_TERM", "1");
    if (fromError)
        fixture.setScenario("STANDIN_CORE_SCENARIO", "no_start");
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n0"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), fromError ? Status::error : Status::connected, kWait);
#ifdef Q_OS_WIN
    // Windows ends a console program outright (nothing to ignore), so after
    // the start time-out no core is left.
    QTRY_COMPARE_WITH_TIMEOUT(StandinCoreFixture::runningCores(), fromError ? 0 : 1, kWait);
#else
    QCOMPARE(StandinCoreFixture::runningCores(), 1);
#endif
    fixture.setScenario("STANDIN_CORE_SCENARIO", "normal");

    int mostCores = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { mostCores = qMax(mostCores, StandinCoreFixture::runningCores()); });
    sampler.start(20);
    auto first = service->connect(StandinCoreFixture::server("n1"), ConnectRequest{});
    auto second = service->connect(StandinCoreFixture::server("n2"), ConnectRequest{});
    runTask(std::move(first));
    runTask(std::move(second));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QCOMPARE(service->currentServer()->name, QStringLiteral("n2"));
    QTRY_COMPARE_WITH_TIMEOUT(StandinCoreFixture::runningCores(), 1, kWait);
    QTest::qWait(300);
    QCOMPARE(service->status(), Status::connected);
    QCOMPARE(StandinCoreFixture::runningCores(), 1);
    QCOMPARE(mostCores, 1);
    // The one core is the engine's own: a disconnect leaves none.
    runTask(service->disconnect());
    QTRY_COMPARE_WITH_TIMEOUT(StandinCoreFixture::runningCores(), 0, kWait);
}

void TestTunnelService::missingOrBrokenCore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("missing executable") << "missing"
                                        << StandinCoreFixture::coreProgramName() +
                                               QStringLiteral(" 未找到\n请将其放置在 ") +
                                               StandinCoreFixture::clientProgramName() +
                                               QStringLiteral(" 同目录后重试\n路径：");
    QTest::newRow("not executable") << "plain-file" << QStringLiteral("启动 sing-box 失败：");
    QTest::newRow("configuration cannot be written") << "config" << QStringLiteral("启动 sing-box 失败：");
}

void TestTunnelService::missingOrBrokenCore()
{
    QFETCH(QString, kind);
    QFETCH(QString, prefix);
    StandinCoreFixture fixture;
    TunnelService::Options options = fixture.options();
    if (kind == "missing") {
        options.singboxPath = fixture.dir.filePath(QStringLiteral("sing-box"));
    } else if (kind == "plain-file") {
        options.singboxPath = fixture.dir.filePath(QStringLiteral("sing-box"));
        QFile file(options.singboxPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program");
    } else {
        options.configPath = fixture.dir.filePath(QStringLiteral("no/such/folder/orvex_singbox_debug.json"));
    }
    TunnelService service(options);
    StatusTrail trail(&service);
    StandinCoreFixture::connect(service, StandinCoreFixture::server("n1"));
    QCOMPARE(service.status(), Status::error);
    QVERIFY2(service.errorMessage()->startsWith(prefix), qPrintable(*service.errorMessage()));
    if (kind == "missing")
        QCOMPARE(*service.errorMessage(), prefix + service.singboxPath());
    QVERIFY(!service.connectedAt());
    // From the error state a disconnect ends cleanly.
    runTask(service.disconnect());
    QCOMPARE(service.status(), Status::disconnected);
}

void TestTunnelService::mixedPortInUse()
{
    StandinCoreFixture fixture;
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, fixture.mixedPort));
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    QVERIFY2(service->errorMessage()->contains(QStringLiteral("address already in use")),
             qPrintable(*service->errorMessage()));
}

void TestTunnelService::configurationTextAsBuilt()
{
    // Shipped ports, and a core that cannot start: the file is written, nothing binds.
    StandinCoreFixture fixture;
    TunnelService::Options options = fixture.options();
    options.mixedPort = 10808;
    options.controllerPort = 9090;
    options.singboxPath = fixture.dir.filePath(QStringLiteral("sing-box"));
    QFile core(options.singboxPath);
    QVERIFY(core.open(QIODevice::WriteOnly));
    core.close();
    TunnelService service(options);
    AppRoute direct;
    direct.domains = {QStringLiteral("bank.example")};
    direct.action = QStringLiteral("direct");
    AppRoute proxied;
    proxied.domains = {QStringLiteral("video.example")};
    AppRoute disabled;
    disabled.domains = {QStringLiteral("off.example")};
    disabled.enabled = false;
    const Server server = StandinCoreFixture::server("n1");
    // PAC mode in rules mode forces the final outbound to the proxy.
    ConnectRequest request;
    request.appRoutes = {direct, proxied, disabled};
    request.customDirectRules = {QStringLiteral("d.example")};
    request.customProxyRules = {QStringLiteral("p.example")};
    request.pacMode = true;
    request.defaultFinalProxy = false;
    runTask(service.connect(server, request));
    QCOMPARE(service.status(), Status::error);
    QFile written(service.configPath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    QCOMPARE(text, SingboxConfig::build(server, request));
    // Only the enabled routes, each on its side; PAC forces unmatched traffic to the proxy.
    const Json doc = Json::parse(text.toStdString());
    const QString route = QString::fromStdString(doc["route"].dump());
    QVERIFY(route.contains(QStringLiteral("{\"domain_suffix\":[\"video.example\"],\"outbound\":\"proxy\"}")));
    QVERIFY(route.contains(QStringLiteral("{\"domain_suffix\":[\"bank.example\"],\"outbound\":\"direct\"}")));
    QVERIFY(!route.contains(QStringLiteral("off.example")));
    QCOMPARE(doc["route"]["final"].get<std::string>(), std::string("proxy"));
}

void TestTunnelService::publicIpThroughLocalProxy()
{
    LoopbackEchoServer echo;
    StandinCoreFixture fixture;
    fixture.ipEchoUrl = QStringLiteral("http://127.0.0.1:%1/ip").arg(echo.port());
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(service->publicIp().value_or(QString()),
                              QString::fromLatin1(LoopbackEchoServer::echoedIp), kWait);
    // The lookup went through the core's mixed inbound.
    const QString through = QStringLiteral("outbound connection to 127.0.0.1:%1").arg(echo.port());
    QTRY_VERIFY_WITH_TIMEOUT(service->recentLogs().join('\n').contains(through), kWait);
    runTask(service->disconnect());
    QVERIFY(!service->publicIp());
}

void TestTunnelService::httpThroughMixedPortAndRates()
{
    LoopbackEchoServer echo;
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_TRAFFIC_GARBAGE", "1");
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);

    qint64 maxDown = 0;
    qint64 maxUp = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        maxDown = qMax(maxDown, service->downloadRate());
        maxUp = qMax(maxUp, service->uploadRate());
    });
    sampler.start(10);

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), fixture.mixedPort));
    const auto download = [&](const QString &path) -> qsizetype {
        QNetworkReply *reply =
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(echo.port()).arg(path))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        const bool finished = done.wait(kWait);
        const qsizetype size = finished && reply->error() == QNetworkReply::NoError ? reply->readAll().size() : -1;
        reply->deleteLater();
        return size;
    };
    QCOMPARE(download(QStringLiteral("/hello")), qsizetype(5));
    // The stream reports the bytes the core forwarded each second (a download
    // may straddle two seconds); its malformed lines are skipped. Downloads
    // are repeated until the stream, opened a moment after the start, saw one.
    QElapsedTimer clock;
    clock.start();
    while (maxDown < echo.bigSize / 2 && clock.elapsed() < kWait) {
        QCOMPARE(download(QStringLiteral("/big")), qsizetype(echo.bigSize));
        QTest::qWait(300);
    }
    QVERIFY2(maxDown >= echo.bigSize / 2, qPrintable(QString::number(maxDown)));
    QVERIFY(maxUp > 0);
    QCOMPARE(service->status(), Status::connected);
    runTask(service->disconnect());
    QCOMPARE(service->downloadRate(), 0);
}

// The engine tells of the stream's figures as they come, each new figure
// once: a line with the figures of the line before (an idle tunnel's stream
// of zeros) is no change and wakes no screen. Each figure comes on three
// lines in a row here. A piece that brings several lines gives only its
// last figure, so on a busy machine a figure may be passed over; none is
// ever told twice, and the one the engine holds is the last one told.
void TestTunnelService::ratesAreToldAsTheyChange()
{
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_TRAFFIC_NUMBERED", "1");
    fixture.setScenario("STANDIN_CORE_TRAFFIC_REPEAT", "3");
    fixture.setScenario("STANDIN_CORE_TRAFFIC_INTERVAL_MS", "100");
    fixture.timings.statsDelayMs = 0;
    fixture.timings.ipDelayMs = 60000; // no public-address notification meanwhile
    auto service = fixture.makeService();
    QList<qint64> told;
    QObject::connect(service.get(), &TunnelServiceBase::changed, service.get(), [&] {
        if (service->status() == Status::connected && service->uploadRate() > 0)
            told << service->uploadRate();
    });
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(service->uploadRate() >= 6, kWait);
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.last(), service->uploadRate());
    for (qsizetype i = 1; i < told.size(); ++i)
        QVERIFY2(told.at(i) > told.at(i - 1), qPrintable(QString::number(told.at(i))));
    runTask(service->disconnect());
}

// A connection line of the core reaches the screens (the connection log)
// even when nothing else changes: no rates and no public address here. The
// lines of one connection come within a second and wake the screens once.
void TestTunnelService::newLinesAreToldWithinASecond()
{
    LoopbackEchoServer echo;
    StandinCoreFixture fixture;
    fixture.timings.statsDelayMs = 60000;
    fixture.timings.ipDelayMs = 60000;
    auto service = fixture.makeService();
    QStringList told;
    int notifications = 0;
    QObject::connect(service.get(), &TunnelServiceBase::changed, service.get(), [&] {
        told = service->recentLogs();
        ++notifications;
    });
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    // The lines after the start marker are told too.
    QTRY_VERIFY_WITH_TIMEOUT(told.join('\n').contains(QLatin1String("sing-box started")), kWait);
    QTest::qWait(1100);
    QCOMPARE(told, service->recentLogs());
    notifications = 0;

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), fixture.mixedPort));
    QNetworkReply *reply =
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/hello").arg(echo.port()))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(kWait));
    reply->deleteLater();
    const QString through = QStringLiteral("outbound connection to 127.0.0.1:%1").arg(echo.port());
    QTRY_VERIFY_WITH_TIMEOUT(told.join('\n').contains(through), kWait);
    QTest::qWait(1100);
    QCOMPARE(told, service->recentLogs());
    QVERIFY2(notifications <= 2, qPrintable(QString::number(notifications)));
    runTask(service->disconnect());
}

void TestTunnelService::lateCallbacksOfOldAttemptDoNothing()
{
    // The IP answer of the first attempt arrives after its disconnect.
    LoopbackEchoServer echo;
    echo.ipDelayMs = 800;
    StandinCoreFixture fixture;
    fixture.ipEchoUrl = QStringLiteral("http://127.0.0.1:%1/ip").arg(echo.port());
    fixture.timings.ipDelayMs = 0;
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(echo.requests(), 1, kWait);
    runTask(service->disconnect());
    QTest::qWait(1200);
    QVERIFY(!service->publicIp());
    QCOMPARE(service->status(), Status::disconnected);
    // The clear asked after the apply ran after it: the machine is not left pointed at us.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), fixture.httpApplyCommands() + StandinCoreFixture::clearCommands(),
                              kWait);
}

void TestTunnelService::disposeEndsTheCoreAndSilences()
{
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    StatusTrail trail(service.get());
    service->dispose();
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(fixture.mixedPort), kWait);
    QTest::qWait(1500); // a ticker period and more
    QCOMPARE(trail.notifications, 0);
    // Quitting disconnects first; dispose leaves the system settings alone.
    QCOMPARE(fixture.regCommands(), fixture.httpApplyCommands());
}

// The configuration holds node credentials: it stays while a core may use it
// or its text is shown (a plain disconnect keeps it for the error texts) and
// goes once the core has stopped for good (quit, sign-out: disconnectAndClear;
// the engine's end: dispose). The next connect writes it again.
void TestTunnelService::configurationGoesWhenTheCoreStopsForGood_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("removed");
    QTest::newRow("disconnect") << "disconnect" << false;
    QTest::newRow("disconnect and clear") << "clear" << true;
    QTest::newRow("clear after an error") << "error" << true;
    QTest::newRow("dispose") << "dispose" << true;
    // Another client's file over the same folder, about to be read by its core.
    QTest::newRow("not written: clear") << "clear unwritten" << false;
    QTest::newRow("not written: dispose") << "dispose unwritten" << false;
}

void TestTunnelService::configurationGoesWhenTheCoreStopsForGood()
{
    QFETCH(QString, how);
    QFETCH(bool, removed);
    StandinCoreFixture fixture;
    if (how == QLatin1String("error"))
        fixture.setScenario("STANDIN_CORE_SCENARIO", "exit_early");
    auto service = fixture.makeService();
    if (how.endsWith(QLatin1String(" unwritten"))) {
        const QString path = service->configPath();
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("{}");
        other.close();
        if (how.startsWith(QLatin1String("clear")))
            QVERIFY(runTask(service->disconnectAndClear()));
        else
            service->dispose();
        QCOMPARE(QFile::exists(path), !removed);
        return;
    }
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    const Status expected = how == QLatin1String("error") ? Status::error : Status::connected;
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), expected, kWait);
    const QString path = service->configPath();
    QVERIFY(QFile::exists(path));
    if (how == QLatin1String("disconnect"))
        runTask(service->disconnect());
    else if (how == QLatin1String("dispose"))
        service->dispose();
    else
        QVERIFY(runTask(service->disconnectAndClear()));
    QCOMPARE(QFile::exists(path), !removed);
    if (how == QLatin1String("dispose")) {
        // The ended connection's background steps wind down before the
        // engine goes, as in disposeEndsTheCoreAndSilences.
        QTRY_VERIFY_WITH_TIMEOUT(portIsFree(fixture.mixedPort), kWait);
        QTest::qWait(1500);
        return;
    }
    fixture.setScenario("STANDIN_CORE_SCENARIO", "normal");
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QVERIFY(QFile::exists(path));
    runTask(service->disconnect());
}

QTEST_GUILESS_MAIN(TestTunnelService)
#include "tst_tunnel_service.moc"
