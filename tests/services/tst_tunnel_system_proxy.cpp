/*
 * Tests how TunnelService sets and clears the per-user Windows proxy settings through reg
 * commands, and how it serves a PAC script. Each test builds a StandinCoreFixture, whose recording
 * runner keeps every reg command line it runs. The tests compare those lists with the fixture's
 * expected apply, clear and query sequences. Data rows cover when a PAC request falls back to a
 * plain HTTP proxy, rebinding on reconnect, and taking back left-over settings that point at this
 * client, at startup or after a failed connect. They also cover how long the clear on quitting is
 * awaited, and each asynchronous step is polled with a kWait timeout.
 */
#include "services/tunnel_service.h"
#include "support/run_task.h"
#include "support/standin_core_fixture.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

using Status = TunnelStatus;

namespace {
// Upper bound in milliseconds for every asynchronous wait; the QTRY macros poll, so a passing
// check returns as soon as it holds.
constexpr int kWait = 15000;
// The registry key inside the expected reg command lines; it must match the key the service
// passes, or the row comparisons fail.
const QString kKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    QString contentType;
    QByteArray body;
};

// Runs a nested event loop through QSignalSpy::wait for up to kWait, then reads the error, the
// Content-Type header and the body, whether or not the reply finished.
Fetched fetch(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(kWait);
    Fetched result{reply->error(), reply->header(QNetworkRequest::ContentTypeHeader).toString(), reply->readAll()};
    reply->deleteLater();
    return result;
}

// Fakes one reg answer; enqueueSettings passes exit code 1 to stand for a value that is absent.
CommandResult regOutput(const QByteArray &text, int exitCode = 0)
{
    CommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = text;
    return result;
}
} // namespace

class TestTunnelSystemProxy : public QObject {
    Q_OBJECT

private slots:
    // Test mode keeps QStandardPaths writes out of the user's real directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void httpProxyThenClear_data();
    void httpProxyThenClear();
    void pacModeServesScript();
    void pacPortTakenFallsBackToHttp();
    void reconnectInPacModeRebinds();
    void staleSettingsClearedAtStart_data();
    void staleSettingsClearedAtStart();
    // Reuses the stale-settings rows, so the failure path and the startup path are checked against
    // the same table.
    void failureBeforeApplyingClearsOnlyOurs_data() { staleSettingsClearedAtStart_data(); }
    void failureBeforeApplyingClearsOnlyOurs();
    void disconnectAndClearAwaitsTheCommands_data();
    void disconnectAndClearAwaitsTheCommands();
};

void TestTunnelSystemProxy::httpProxyThenClear_data()
{
    QTest::addColumn<bool>("pacMode");
    QTest::addColumn<ProxyMode>("mode");
    QTest::addColumn<bool>("tunMode");
    // Each row must end up with a plain HTTP proxy: PAC off, PAC asked for in global mode, and PAC
    // asked for together with TUN.
    QTest::newRow("rules, PAC off") << false << ProxyMode::rules << false;
    QTest::newRow("PAC on in global mode") << true << ProxyMode::global << false;
    QTest::newRow("PAC on with TUN") << true << ProxyMode::rules << true;
}

void TestTunnelSystemProxy::httpProxyThenClear()
{
    QFETCH(bool, pacMode);
    QFETCH(ProxyMode, mode);
    QFETCH(bool, tunMode);
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"), pacMode, mode, tunMode);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QVERIFY(!service->usePac());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), fixture.httpApplyCommands(), kWait);
    QVERIFY(!service->isPacServing());
    // Disconnecting appends the clear commands after the apply commands and adds nothing else.
    runTask(service->disconnect());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), fixture.httpApplyCommands() + StandinCoreFixture::clearCommands(),
                              kWait);
}

void TestTunnelSystemProxy::pacModeServesScript()
{
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    ConnectRequest request;
    request.customDirectRules = {QStringLiteral("direct.example")};
    request.customProxyRules = {QStringLiteral("proxied.example")};
    request.pacMode = true;
    request.subscriptionProxyRules = {QStringLiteral("sub.example")};
    runTask(service->connect(StandinCoreFixture::server("n1"), request));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QVERIFY(service->usePac());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), fixture.pacApplyCommands(), kWait);
    QVERIFY(service->isPacServing());
    // Every path, not only /proxy.pac, must return the script.
    for (const QString &path : {QStringLiteral("/proxy.pac"), QStringLiteral("/"), QStringLiteral("/other")}) {
        const Fetched reply = fetch(QStringLiteral("http://127.0.0.1:%1%2").arg(fixture.pacPort).arg(path));
        QCOMPARE(reply.error, QNetworkReply::NoError);
        QCOMPARE(reply.contentType, QStringLiteral("application/x-ns-proxy-autoconfig"));
        // Both the custom and the subscription proxy rules must reach the script body.
        QVERIFY(reply.body.contains("FindProxyForURL"));
        QVERIFY(reply.body.contains("proxied.example"));
        QVERIFY(reply.body.contains("sub.example"));
    }
    runTask(service->disconnect());
    // Checked with no polling, so the PAC server has stopped by the time the disconnect task
    // completes.
    QVERIFY(!service->isPacServing());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), fixture.pacApplyCommands() + StandinCoreFixture::clearCommands(),
                              kWait);
}

void TestTunnelSystemProxy::pacPortTakenFallsBackToHttp()
{
    StandinCoreFixture fixture;
    QTcpServer taken;
    // Holds the PAC port before the service exists, so the service cannot bind it and has to fall
    // back.
    QVERIFY(taken.listen(QHostAddress::LocalHost, fixture.pacPort));
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"), true, ProxyMode::rules, false);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    // ProxyEnable 1, the proxy server and the bypass list; no AutoConfigURL added.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), fixture.httpApplyCommands(), kWait);
    QVERIFY(!service->isPacServing());
    runTask(service->disconnect());
}

void TestTunnelSystemProxy::reconnectInPacModeRebinds()
{
    StandinCoreFixture fixture;
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"), true);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(service->isPacServing(), kWait);
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n2"), true);
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(service->isPacServing(), kWait);
    const QList<QStringList> expected =
        fixture.pacApplyCommands() + StandinCoreFixture::clearCommands() + fixture.pacApplyCommands();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands(), expected, kWait);
    // The PAC URL has to answer again after the rebind.
    QCOMPARE(fetch(service->pacUrl()).error, QNetworkReply::NoError);
    runTask(service->disconnect());
}

void TestTunnelSystemProxy::staleSettingsClearedAtStart_data()
{
    QTest::addColumn<QByteArray>("enable");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("pac");
    QTest::addColumn<QList<QStringList>>("clears");
    // Turning off writes ProxyEnable 0 rather than deleting it, while a PAC URL is deleted
    // outright.
    const QList<QStringList> off{{"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"}};
    const QList<QStringList> unpac{{"delete", kKey, "/v", "AutoConfigURL", "/f"}};
    QTest::newRow("our HTTP proxy left on")
        << QByteArray("0x1") << QByteArray("127.0.0.1:10808") << QByteArray() << off;
    QTest::newRow("our PAC URL left") << QByteArray("0x0") << QByteArray("127.0.0.1:10808")
                                      << QByteArray("http://127.0.0.1:17890/proxy.pac") << unpac;
    QTest::newRow("another proxy is left alone") << QByteArray("0x1") << QByteArray("proxy.corp:3128")
                                                 << QByteArray("http://wpad.corp/wpad.dat") << QList<QStringList>{};
    QTest::newRow("our proxy, switched off")
        << QByteArray("0x0") << QByteArray("127.0.0.1:10808") << QByteArray() << QList<QStringList>{};
    QTest::newRow("another proxy, no PAC")
        << QByteArray("0x1") << QByteArray("192.168.1.5:8080") << QByteArray() << QList<QStringList>{};
    QTest::newRow("our proxy and our PAC URL") << QByteArray("0x1") << QByteArray("127.0.0.1:10808")
                                               << QByteArray("http://127.0.0.1:17890/proxy.pac") << off + unpac;
}

namespace {
// The three reg queries' answers for the settings of one row.
void enqueueSettings(RecordingCommandRunner &runner, const QByteArray &enable, const QByteArray &server,
                     const QByteArray &pac)
{
    // Mimics the layout of reg query output: a blank line, the key, then an indented name, type
    // and value.
    const QByteArray head =
        "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n";
    runner.enqueueResult(regOutput(head + "    ProxyEnable    REG_DWORD    " + enable + "\r\n"));
    runner.enqueueResult(regOutput(head + "    ProxyServer    REG_SZ    " + server + "\r\n"));
    // An empty row value stands for a missing AutoConfigURL, answered as an error with exit code
    // 1.
    runner.enqueueResult(pac.isEmpty() ? regOutput("ERROR: not found", 1)
                                       : regOutput(head + "    AutoConfigURL    REG_SZ    " + pac + "\r\n"));
}

// The shipped addresses, compared only: nothing binds here.
TunnelService::Options atShippedAddresses(TunnelService::Options options)
{
    options.mixedPort = 10808;
    options.pacPort = 17890;
    return options;
}

// The settings were read, then exactly `clears` ran (and nothing after).
void expectReadThenCleared(const StandinCoreFixture &fixture, const QList<QStringList> &clears)
{
    const QList<QStringList> expected = StandinCoreFixture::queryCommands() + clears;
    // Polls on the count first, then pauses 50 ms before comparing the full lists, so a command
    // that arrives late still makes the comparison fail.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.regCommands().size(), expected.size(), kWait);
    QTest::qWait(50);
    QCOMPARE(fixture.regCommands(), expected);
}

} // namespace

// A connect that fails before anything was set (here: no core) takes back
// only what points at this client; a proxy the user set up stays on.
void TestTunnelSystemProxy::failureBeforeApplyingClearsOnlyOurs()
{
    QFETCH(QByteArray, enable);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, pac);
    QFETCH(QList<QStringList>, clears);
    StandinCoreFixture fixture;
    enqueueSettings(*fixture.runner, enable, server, pac);
    TunnelService::Options options = atShippedAddresses(fixture.options());
    // Points the core path at a file that does not exist, so the connect fails before any setting
    // is applied.
    options.singboxPath = fixture.dir.filePath(QStringLiteral("no-such-core"));
    TunnelService service(options);
    StandinCoreFixture::connect(service, StandinCoreFixture::server("n1"));
    // Read right after connect returns, with no polling.
    QCOMPARE(service.status(), Status::error);
    expectReadThenCleared(fixture, clears);
}

void TestTunnelSystemProxy::staleSettingsClearedAtStart()
{
    QFETCH(QByteArray, enable);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, pac);
    QFETCH(QList<QStringList>, clears);
    StandinCoreFixture fixture;
    enqueueSettings(*fixture.runner, enable, server, pac);
    TunnelService::Options options = atShippedAddresses(fixture.options());
    // With this option, constructing the service reads the settings and clears ours without any
    // connect.
    options.clearStaleProxyAtStart = true;
    TunnelService service(options);
    expectReadThenCleared(fixture, clears);
}

// Quitting, signing out and installing an update await the clear itself: a
// reg command still queued at the end would die with the client. Right after
// the start the applying commands are still under way too.
void TestTunnelSystemProxy::disconnectAndClearAwaitsTheCommands_data()
{
    QTest::addColumn<int>("commandMs");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("inTime");
    // With 250 ms per command the whole apply and clear sequence ends inside 5000 ms; at 1500 ms
    // per command it cannot end inside 600 ms.
    QTest::newRow("slow commands within the limit") << 250 << 5000 << true;
    QTest::newRow("commands hanging past the limit") << 1500 << 600 << false;
}

void TestTunnelSystemProxy::disconnectAndClearAwaitsTheCommands()
{
    QFETCH(int, commandMs);
    QFETCH(int, limitMs);
    QFETCH(bool, inTime);
    StandinCoreFixture fixture;
    // Every command the runner executes is delayed by this many milliseconds.
    fixture.runner->setDelayMs(commandMs);
    auto service = fixture.makeService();
    StandinCoreFixture::connect(*service, StandinCoreFixture::server("n1"));
    QTRY_COMPARE_WITH_TIMEOUT(service->status(), Status::connected, kWait);
    QElapsedTimer clock;
    clock.start();
    // Returns whether the clear commands finished within limitMs.
    const bool done = runTask(service->disconnectAndClear(limitMs));
    const qint64 took = clock.elapsed();
    QCOMPARE(done, inTime);
    // The status becomes disconnected whether or not the commands finished in time.
    QCOMPARE(service->status(), Status::disconnected);
    const QList<QStringList> all = fixture.httpApplyCommands() + StandinCoreFixture::clearCommands();
    QList<QStringList> finished;
    for (const QStringList &line : fixture.runner->finishedCommandLines())
        finished << line.mid(1);
    if (inTime) {
        // Everything asked has answered, the clear last.
        QCOMPARE(finished, all);
    } else {
        // Given up at the limit, not at the end of the commands.
        QVERIFY2(took < limitMs + 2000, qPrintable(QString::number(took)));
        QVERIFY(finished.size() < all.size());
    }
    // The slow commands end before the fixture does.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.runner->finishedCommandLines().size(), int(all.size()), kWait);
}

// A GUI-less main is enough for the timers, sockets and network access used here.
QTEST_GUILESS_MAIN(TestTunnelSystemProxy)
#include "tst_tunnel_system_proxy.moc"
