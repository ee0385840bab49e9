#include "services/tunnel_service.h"
#include "support/run_task.h"
#include "support/standin_core_fixture.h"

#ifdef Q_OS_WIN
#include "support/wine_detect.h"
#endif

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

using Status = TunnelStatus;

namespace {
// Upper bound in milliseconds for every QTRY wait here, long enough for a loaded machine.
constexpr int kWait = 15000;

// A port on which nothing listens (connects are refused at once).
quint16 closedPort() { return StandinCoreFixture::freePort(); }
} // namespace

class TestTunnelAutoSelect : public QObject {
    Q_OBJECT

private slots:
    // Test mode keeps QStandardPaths away from the user's real locations while the service writes
    // files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void tcpPing();
    void candidatesByTimeAndSettlingPoll();
    void pollNeverSettles();
    void noneReachableStillStartsWithEight();
    void disconnectDuringPings();
    void emptyListWhileConnectedStopsTheCore();
    void missingExecutableHasNoHint();
    void startFailureNamesFirstCandidate();
    void coreExitDuringPollKeepsFirstCandidate();
    void unrunnableTransportIsNoCandidate();
};

// A ping to a listening loopback server yields a time of zero or more; a refused port yields no
// value, within the 3000 ms limit.
void TestTunnelAutoSelect::tcpPing()
{
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost, 0));
    const std::optional<int> open =
        runTask(TunnelService::_tcpPing(QStringLiteral("127.0.0.1"), listening.serverPort(), 3000));
    QVERIFY(open.has_value());
    QVERIFY(*open >= 0);
    QVERIFY(!runTask(TunnelService::_tcpPing(QStringLiteral("127.0.0.1"), closedPort(), 3000)).has_value());
}

void TestTunnelAutoSelect::candidatesByTimeAndSettlingPoll()
{
    QTcpServer a;
    QTcpServer b;
    QVERIFY(a.listen(QHostAddress::LocalHost, 0));
    QVERIFY(b.listen(QHostAddress::LocalHost, 0));
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_URLTEST_AFTER", "3");
    fixture.setScenario("STANDIN_CORE_URLTEST_NOW", "node-1");
    auto service = fixture.makeService();
    const QList<Server> servers{StandinCoreFixture::server("down", "127.0.0.1", closedPort(), 1),
                                StandinCoreFixture::server("a", "127.0.0.1", a.serverPort(), 2),
                                StandinCoreFixture::server("b", "127.0.0.1", b.serverPort(), 3)};
    QStringList messages;
    // changed fires for many reasons, so a message is recorded only when it differs from the last
    // one recorded, giving a clean sequence of phases.
    QObject::connect(service.get(), &TunnelServiceBase::changed, [&] {
        if (service->statusMessage() && (messages.isEmpty() || messages.last() != *service->statusMessage()))
            messages << *service->statusMessage();
    });
    StandinCoreFixture::connectAutoSelect(*service, servers);
    // connectAutoSelect returns once the pings are over, so only the ping phase and the
    // found-candidates phase (with the count 3) have been told by now.
    QCOMPARE(messages, (QStringList{QStringLiteral("正在筛选最优节点…"), QStringLiteral("已找到 3 个候选，连接中…")}));
    const auto candidates = service->candidates();
    QVERIFY(candidates.has_value());
    QCOMPARE(candidates->size(), 3);
    // The two reachable ones first (by time), the unreachable one last.
    QCOMPARE(candidates->value("node-2").name, QStringLiteral("down"));
    QVERIFY(QStringList({"a", "b"}).contains(candidates->value("node-0").name));
    // The choice waits for the poll, so no server is current yet even though candidates exist.
    QVERIFY(!service->currentServer());

    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(service->currentServer().has_value(), kWait);
    QCOMPARE(service->currentServer()->name, candidates->value("node-1").name);
    // Once the poll has picked a server, the candidate list is dropped.
    QVERIFY(!service->candidates());
    // The configuration holds the url-test group over the three tags.
    QFile config(service->configPath());
    QVERIFY(config.open(QIODevice::ReadOnly));
    const Json document = Json::parse(config.readAll().toStdString());
    // The first outbound is the url-test group, with one member per candidate.
    QCOMPARE(document["outbounds"][0]["type"].get<std::string>(), std::string("urltest"));
    QCOMPARE(document["outbounds"][0]["outbounds"].size(), size_t(3));
    runTask(service->disconnect());
}

void TestTunnelAutoSelect::pollNeverSettles()
{
    QTcpServer a;
    QVERIFY(a.listen(QHostAddress::LocalHost, 0));
    StandinCoreFixture fixture;
    fixture.timings.pollAttempts = 5;
    fixture.setScenario("STANDIN_CORE_URLTEST", "never");
    auto service = fixture.makeService();
    const QList<Server> servers{StandinCoreFixture::server("down", "127.0.0.1", closedPort(), 1),
                                StandinCoreFixture::server("a", "127.0.0.1", a.serverPort(), 2)};
    StandinCoreFixture::connectAutoSelect(*service, servers);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    // Connected already, but the server stays unknown until the poll has used all its attempts.
    QVERIFY(!service->currentServer());
    // After the last attempt the best measured candidate is taken.
    QTRY_VERIFY_WITH_TIMEOUT(service->currentServer().has_value(), kWait);
    // "a" is the only reachable server, so it is the best measured candidate.
    QCOMPARE(service->currentServer()->name, QStringLiteral("a"));
    QVERIFY(!service->candidates());
    runTask(service->disconnect());
}

void TestTunnelAutoSelect::noneReachableStillStartsWithEight()
{
    StandinCoreFixture fixture;
    fixture.timings.pollAttempts = 3;
    auto service = fixture.makeService();
    QList<Server> servers;
    // Twelve servers that all refuse: the candidate list is still cut to eight and the core still
    // starts.
    for (int i = 0; i < 12; ++i)
        servers << StandinCoreFixture::server(QStringLiteral("s%1").arg(i), "127.0.0.1", closedPort(), i + 1);
    StandinCoreFixture::connectAutoSelect(*service, servers);
    QCOMPARE(service->candidates()->size(), 8);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    // The stand-in's group settles on its first member.
    QTRY_VERIFY_WITH_TIMEOUT(service->currentServer().has_value(), kWait);
    runTask(service->disconnect());
}

void TestTunnelAutoSelect::disconnectDuringPings()
{
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    // The pings are under way until the event loop runs again.
    const QList<Server> servers{StandinCoreFixture::server("s", "127.0.0.1", closedPort(), 1)};
    // The task is kept rather than run; the service has switched to connecting before the event
    // loop runs.
    auto task = service->connectAutoSelect(servers, ConnectRequest{});
    QCOMPARE(service->status(), Status::connecting);
#ifdef Q_OS_WIN
    // The pings' end is what sets the candidates.
    if (runningUnderWine() && service->candidates()) {
        runTask(service->disconnect());
        runTask(std::move(task));
        QSKIP("Wine knows at once that a loopback port refuses (Windows tries again for a while), so the pings "
              "ended before the disconnect");
    }
#endif
    // The pings have not finished, so no candidates are set yet.
    QVERIFY(!service->candidates());
    // A disconnect while the pings are pending must leave the finished task with no status change,
    // no error and no configuration file.
    runTask(service->disconnect());
    QCOMPARE(service->status(), Status::disconnected);
    runTask(std::move(task));
    QCOMPARE(service->status(), Status::disconnected);
    QVERIFY(!service->errorMessage());
    QVERIFY(!QFile::exists(service->configPath()));
}

void TestTunnelAutoSelect::emptyListWhileConnectedStopsTheCore()
{
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    // An empty list while connected fails at once with the empty-list error instead of keeping the
    // old connection.
    StandinCoreFixture::connectAutoSelect(*service, {});
    QCOMPARE(service->status(), Status::error);
    QCOMPARE(*service->errorMessage(), QStringLiteral("节点列表为空"));
    // The core is not left running without its proxy settings.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Binding the mixed port succeeds only after the previous core has released it, which
            // shows it was stopped.
            QTcpServer probe;
            return probe.listen(QHostAddress::LocalHost, fixture.mixedPort);
        }(),
        kWait);
    QCOMPARE(service->status(), Status::error);
    QCOMPARE(*service->errorMessage(), QStringLiteral("节点列表为空"));
}

void TestTunnelAutoSelect::missingExecutableHasNoHint()
{
    StandinCoreFixture fixture;
    TunnelService::Options options = fixture.options();
    // Nothing exists at this path; unlike the plain connect's message, the auto-select error has
    // no line telling where to place the program.
    options.singboxPath = fixture.dir.filePath(QStringLiteral("sing-box"));
    TunnelService service(options);
    StandinCoreFixture::connectAutoSelect(service, {StandinCoreFixture::server("n1")});
    QCOMPARE(service.status(), Status::error);
    QCOMPARE(*service.errorMessage(),
             StandinCoreFixture::coreProgramName() + QStringLiteral(" 未找到\n路径：") + service.singboxPath());
}

void TestTunnelAutoSelect::startFailureNamesFirstCandidate()
{
    QTcpServer a;
    QVERIFY(a.listen(QHostAddress::LocalHost, 0));
    StandinCoreFixture fixture;
    // exit_early makes the core exit before it reports a start, so the connect ends in the error
    // state.
    fixture.setScenario("STANDIN_CORE_SCENARIO", "exit_early");
    auto service = fixture.makeService();
    StandinCoreFixture::connectAutoSelect(*service, {StandinCoreFixture::server("down", "127.0.0.1", closedPort(), 1),
                                                     StandinCoreFixture::server("a", "127.0.0.1", a.serverPort(), 2)});
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    QVERIFY(service->errorMessage()->startsWith(QStringLiteral("sing-box 意外退出\n")));
    // Even on failure the first candidate, the reachable "a", is kept as the current server.
    QCOMPARE(service->currentServer()->name, QStringLiteral("a"));
    QVERIFY(!service->candidates());
}

void TestTunnelAutoSelect::coreExitDuringPollKeepsFirstCandidate()
{
    QTcpServer a;
    QTcpServer b;
    QVERIFY(a.listen(QHostAddress::LocalHost, 0));
    QVERIFY(b.listen(QHostAddress::LocalHost, 0));
    StandinCoreFixture fixture;
    fixture.setScenario("STANDIN_CORE_SCENARIO", "exit_after_start");
    // The core quits 700 ms after starting, while the never-settling poll is still running.
    fixture.setScenario("STANDIN_CORE_EXIT_AFTER_MS", "700");
    fixture.setScenario("STANDIN_CORE_URLTEST", "never");
    auto service = fixture.makeService();
    StandinCoreFixture::connectAutoSelect(*service, {StandinCoreFixture::server("a", "127.0.0.1", a.serverPort(), 1),
                                                     StandinCoreFixture::server("b", "127.0.0.1", b.serverPort(), 2)});
    // Read right after the pings, before the poll could clear the candidate list.
    const QString first = service->candidates()->value("node-0").name;
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::error, kWait);
    QCOMPARE(service->currentServer()->name, first);
    // The poll stops at its next attempt and changes nothing.
    QTest::qWait(fixture.timings.pollIntervalMs * (fixture.timings.pollAttempts / 4));
    QCOMPARE(service->status(), Status::error);
    QCOMPARE(service->currentServer()->name, first);
}

void TestTunnelAutoSelect::unrunnableTransportIsNoCandidate()
{
    QTcpServer fast;
    QVERIFY(fast.listen(QHostAddress::LocalHost, 0));
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    Json xhttp = StandinCoreFixture::server("xhttp", "127.0.0.1", fast.serverPort(), 1).raw();
    // An xhttp transport is one the core cannot run, so this node is filtered out before ranking
    // although it answers pings.
    xhttp["network"] = "xhttp";
    const QList<Server> servers{Server::fromJson(xhttp),
                                StandinCoreFixture::server("plain", "127.0.0.1", closedPort(), 2)};
    StandinCoreFixture::connectAutoSelect(*service, servers);
    // The reachable xhttp node would win on time, but the core cannot run it.
    QVERIFY(service->candidates().has_value());
    QCOMPARE(service->candidates()->size(), 1);
    QCOMPARE(service->candidates()->value("node-0").name, QStringLiteral("plain"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    runTask(service->disconnect());
}

// Without a GUI, the core event loop still runs the services' tasks and timers.
QTEST_GUILESS_MAIN(TestTunnelAutoSelect)
#include "tst_tunnel_auto_select.moc"
