// The Windows system proxy against the real reg.exe of the system this runs
// on (Windows, or Wine's): what the client sets is what `reg query` reads
// back, and the clear of a run that ended badly takes back only the values
// that point at this client.

#include "platform/process/command_runner.h"
#include "platform/process/system_program.h"
#include "platform/system_proxy/reg_system_proxy.h"
#include "services/tunnel_service.h"
#include "support/run_task.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One value as `reg query` prints it, or none when the value is absent.
std::optional<QString> regValue(const QString &name)
{
    QProcess reg;
    reg.start(SystemProgram::path(QStringLiteral("reg")), RegSystemProxy::queryArguments(name));
    if (!reg.waitForFinished(15000) || reg.exitCode() != 0)
        return std::nullopt;
    return RegSystemProxy::parseQueryValue(QString::fromLocal8Bit(reg.readAllStandardOutput()), name);
}

void regSet(const QStringList &arguments)
{
    QProcess reg;
    reg.start(SystemProgram::path(QStringLiteral("reg")), arguments);
    QVERIFY(reg.waitForFinished(15000));
    QCOMPARE(reg.exitCode(), 0);
}

void regDelete(const QString &name)
{
    QProcess reg;
    reg.start(SystemProgram::path(QStringLiteral("reg")),
              {QStringLiteral("delete"), RegSystemProxy::internetSettingsKey, QStringLiteral("/v"), name,
               QStringLiteral("/f")});
    reg.waitForFinished(15000);
}

} // namespace

class TestSystemProxyWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(!SystemProgram::path(QStringLiteral("reg")).isEmpty(), "no reg.exe in the system folder");
    }
    void init()
    {
        for (const char *name : {"ProxyEnable", "ProxyServer", "ProxyOverride", "AutoConfigURL"})
            regDelete(QString::fromLatin1(name));
    }

    void httpProxyThenPacThenOff()
    {
        const auto proxy = SystemProxy::createDefault(std::make_shared<ProcessCommandRunner>());
        const QString bypass = QStringLiteral("127.*;10.*;192.168.*;<local>");
        regSet(RegSystemProxy::pacUrlArguments(QStringLiteral("http://127.0.0.1:17890/old.pac")));

        runTask(proxy->setHttpProxy(QStringLiteral("127.0.0.1:10808"), bypass));
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::optional<QString>(QStringLiteral("0x1")));
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::optional<QString>(QStringLiteral("127.0.0.1:10808")));
        QCOMPARE(regValue(QStringLiteral("ProxyOverride")), std::optional<QString>(bypass));
        QCOMPARE(regValue(QStringLiteral("AutoConfigURL")), std::nullopt); // the PAC URL went first
        SystemProxyState state = runTask(proxy->readCurrent());
        QVERIFY(state.readable);
        QVERIFY(state.proxyEnabled);
        QCOMPARE(state.proxyServer, QStringLiteral("127.0.0.1:10808"));

        const QString pac = QStringLiteral("http://127.0.0.1:17890/proxy.pac?t=1");
        runTask(proxy->setPac(pac));
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::optional<QString>(QStringLiteral("0x0")));
        QCOMPARE(regValue(QStringLiteral("AutoConfigURL")), std::optional<QString>(pac));
        state = runTask(proxy->readCurrent());
        QVERIFY(!state.proxyEnabled);
        QCOMPARE(state.autoConfigUrl, pac);

        runTask(proxy->removePac());
        QCOMPARE(regValue(QStringLiteral("AutoConfigURL")), std::nullopt);
        // The rest stays as it was: only the PAC URL is removed.
        QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::optional<QString>(QStringLiteral("127.0.0.1:10808")));
        runTask(proxy->disableProxy());
        QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::optional<QString>(QStringLiteral("0x0")));
    }

    // At start the engine takes back what a crashed run left pointing at
    // it, and only that.
    void startUpClearTakesBackOnlyOurs_data()
    {
        QTest::addColumn<bool>("pacIsOurs");
        QTest::newRow("our PAC URL, someone else's proxy") << true;
        QTest::newRow("our proxy, someone else's PAC URL") << false;
    }
    void startUpClearTakesBackOnlyOurs()
    {
        QFETCH(bool, pacIsOurs);
        QTemporaryDir dir;
        TunnelService::Options options;
        options.configPath = dir.filePath(QStringLiteral("core.json"));
        options.singboxPath = dir.filePath(QStringLiteral("sing-box.exe"));
        options.mixedPort = 10808;
        options.pacPort = 17890;
        const QString ourServer = QStringLiteral("127.0.0.1:10808");
        const QString foreignServer = QStringLiteral("192.0.2.10:3128");
        const QString foreignPac = QStringLiteral("http://192.0.2.10/company.pac");
        {
            // Only for its PAC URL: the engine that set it is gone.
            const TunnelService probe([&] {
                TunnelService::Options o = options;
                o.clearStaleProxyAtStart = false;
                return o;
            }());
            regSet(RegSystemProxy::pacUrlArguments(pacIsOurs ? probe.pacUrl() : foreignPac));
        }
        regSet(RegSystemProxy::proxyEnableArguments(true));
        regSet(RegSystemProxy::proxyServerArguments(pacIsOurs ? foreignServer : ourServer));

        TunnelService service(options);
        // Completes once the start-up check has run its commands.
        QVERIFY(runTask(service.disconnectAndClear()));
        if (pacIsOurs) {
            QCOMPARE(regValue(QStringLiteral("AutoConfigURL")), std::nullopt);
            QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::optional<QString>(QStringLiteral("0x1")));
            QCOMPARE(regValue(QStringLiteral("ProxyServer")), std::optional<QString>(foreignServer));
        } else {
            QCOMPARE(regValue(QStringLiteral("ProxyEnable")), std::optional<QString>(QStringLiteral("0x0")));
            QCOMPARE(regValue(QStringLiteral("AutoConfigURL")), std::optional<QString>(foreignPac));
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemProxyWin)
#include "tst_system_proxy_win.moc"
