// How the client ends, with the client as a process of its own
// (orvex_client_process, the real start-up) and the stand-in core: killed
// outright while connected, the core ends with it and the next start takes
// back the system proxy still pointing at the dead port before anyone signs
// in; ended by SIGTERM while connected, every proxy command it started ran to
// its end and no core is left; killed with a web page open, the page helper
// ends with it.

#include "support/e2e_client.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kWaitMs = E2eClient::waitMs;
const QString kMode = QStringLiteral("org.gnome.system.proxy mode");
const QString kUrl = QStringLiteral("org.gnome.system.proxy autoconfig-url");

// Whether process `pid` is gone (or only a zombie waiting to be reaped).
bool processEnded(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    return nameEnd < 0 || text.mid(nameEnd + 2, 1) == "Z";
}

// Whether `client` ended with code 0; if not, its code and its whole output
// go to stderr (a test message would cut the output short).
bool endedWithZero(const TestProcess &client)
{
    if (client.exitCode() == 0)
        return true;
    std::fprintf(stderr, "exit code %d, output:\n%s\n", client.exitCode(), qPrintable(client.output()));
    return false;
}

} // namespace

class TestEndToEndSessionEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }
    void killedWhileConnectedTheNextStartTakesTheProxyBack();
    void terminationSignalWhileConnectedClearsAndEndsTheCore();
    void quitRightAfterConnectOnASlowDesktopStillClears();
    void killedWithAWebPageOpenTheHelperEndsToo();

private:
    // Starts the client process with `steps` (and `extraEnv` on top of this
    // process's environment) and waits for `announcement`.
    bool startClient(TestProcess &client, const QStringList &steps, const QString &announcement,
                     const QMap<QString, QString> &extraEnv = {});
    // Every value a recorded "set" gave last, by "<schema> <key>", agrees
    // with the desktop's settings now: no command was cut off half-way.
    void verifyEverySetRanToItsEnd() const;

    E2eClient m_e2e;
};

bool TestEndToEndSessionEnd::startClient(TestProcess &client, const QStringList &steps, const QString &announcement,
                                         const QMap<QString, QString> &extraEnv)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    // The client's own temporary files go with the test's home, even when
    // the process is killed.
    env.insert(QStringLiteral("TMPDIR"), m_e2e.dir().path());
    client.setEnvironment(env);
    if (!client.start(QStringLiteral("orvex_client_process"), steps)) {
        qWarning().noquote() << client.errorText();
        return false;
    }
    if (!client.waitForLine(announcement, 2 * kWaitMs)) {
        qWarning().noquote() << client.output();
        return false;
    }
    return true;
}

void TestEndToEndSessionEnd::verifyEverySetRanToItsEnd() const
{
    QMap<QString, QString> lastSet;
    for (const QStringList &call : m_e2e.gsettingsCalls()) {
        if (call.size() == 4 && call.at(0) == QLatin1String("set"))
            lastSet.insert(call.at(1) + QLatin1Char(' ') + call.at(2), call.at(3));
    }
    QVERIFY(!lastSet.isEmpty());
    for (auto it = lastSet.cbegin(); it != lastSet.cend(); ++it)
        QCOMPARE(m_e2e.desktopSetting(it.key()), it.value());
}

void TestEndToEndSessionEnd::killedWhileConnectedTheNextStartTakesTheProxyBack()
{
    {
        TestProcess client;
        QVERIFY(startClient(client, {QStringLiteral("start"), QStringLiteral("connect")}, QStringLiteral("connected")));
        // The default settings hand the desktop the PAC URL.
        QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'auto'"), kWaitMs);
        const QString pacUrl = m_e2e.desktopSetting(kUrl);
        QVERIFY2(pacUrl.startsWith(QLatin1String("'http://127.0.0.1:")), qPrintable(pacUrl));
        const QStringList cores = m_e2e.coreStarts();
        QCOMPARE(cores.size(), 1);

        client.kill();
        QVERIFY(client.waitForExit(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(cores.first()), kWaitMs);
        // Nothing ran to put it back: the desktop still points at the dead port.
        QCOMPARE(m_e2e.desktopSetting(kMode), QStringLiteral("'auto'"));
        QCOMPARE(m_e2e.desktopSetting(kUrl), pacUrl);
    }

    TestProcess next;
    QVERIFY(startClient(next, {QStringLiteral("start")}, QStringLiteral("started")));
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kUrl), QStringLiteral("''"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'none'"), kWaitMs);
    QCOMPARE(m_e2e.coreStarts().size(), 1); // no core without a connection
    QVERIFY(::kill(pid_t(next.processId()), SIGTERM) == 0);
    QVERIFY2(next.waitForExit(kWaitMs), qPrintable(next.output()));
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QVERIFY(endedWithZero(next));
}

void TestEndToEndSessionEnd::terminationSignalWhileConnectedClearsAndEndsTheCore()
{
    TestProcess client;
    QVERIFY(startClient(client, {QStringLiteral("start"), QStringLiteral("connect")}, QStringLiteral("connected")));
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'auto'"), kWaitMs);
    const QString core = m_e2e.coreStarts().value(m_e2e.coreStarts().size() - 1);
    const qsizetype callsBefore = m_e2e.gsettingsCalls().size();

    QVERIFY(::kill(pid_t(client.processId()), SIGTERM) == 0);
    QVERIFY2(client.waitForExit(kWaitMs), qPrintable(client.output()));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QVERIFY(endedWithZero(client));

    const QList<QStringList> clear = m_e2e.gsettingsCalls().mid(callsBefore);
    QVERIFY(clear.contains(QStringList{"set", "org.gnome.system.proxy", "mode", "'none'"}));
    QVERIFY(clear.contains(QStringList{"set", "org.gnome.system.proxy", "autoconfig-url", "''"}));
    verifyEverySetRanToItsEnd();
    QCOMPARE(m_e2e.desktopSetting(kMode), QStringLiteral("'none'"));
    // The core was stopped, not left to die with the client.
    QVERIFY(m_e2e.coreRecord().join(QLatin1Char('\n')).contains(QStringLiteral("exit ") + core + QLatin1Char(' ')));
    QVERIFY(processEnded(core));
}

void TestEndToEndSessionEnd::quitRightAfterConnectOnASlowDesktopStillClears()
{
    const qsizetype callsBefore = m_e2e.gsettingsCalls().size();
    const qsizetype coresBefore = m_e2e.coreStarts().size();
    TestProcess client;
    // Each "set" takes a quarter of a second; the quit comes while the
    // desktop is still being pointed at the core.
    const QStringList steps{QStringLiteral("start"), QStringLiteral("connect"), QStringLiteral("setting"),
                            QStringLiteral("quit")};
    QVERIFY(startClient(client, steps, QStringLiteral("quitting"),
                        {{QStringLiteral("FAKE_GSETTINGS_SET_DELAY_MS"), QStringLiteral("250")}}));
    QVERIFY2(client.waitForExit(kWaitMs), qPrintable(client.output()));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QVERIFY(endedWithZero(client));

    // The proxy was set in full, then taken back: the clear ran after it.
    const QList<QStringList> calls = m_e2e.gsettingsCalls().mid(callsBefore);
    const qsizetype applied = calls.lastIndexOf(QStringList{"set", "org.gnome.system.proxy", "mode", "'auto'"});
    QVERIFY2(applied >= 0, qPrintable(client.output()));
    const QList<QStringList> clear = calls.mid(applied + 1);
    QVERIFY(clear.contains(QStringList{"set", "org.gnome.system.proxy", "mode", "'none'"}));
    QVERIFY(clear.contains(QStringList{"set", "org.gnome.system.proxy", "autoconfig-url", "''"}));
    verifyEverySetRanToItsEnd();
    QCOMPARE(m_e2e.desktopSetting(kMode), QStringLiteral("'none'"));
    QCOMPARE(m_e2e.desktopSetting(kUrl), QStringLiteral("''"));
    const QStringList cores = m_e2e.coreStarts();
    QCOMPARE(cores.size(), coresBefore + 1);
    QVERIFY(
        m_e2e.coreRecord().join(QLatin1Char('\n')).contains(QStringLiteral("exit ") + cores.last() + QLatin1Char(' ')));
    QVERIFY(processEnded(cores.last()));
}

void TestEndToEndSessionEnd::killedWithAWebPageOpenTheHelperEndsToo()
{
    TestProcess client;
    QVERIFY(startClient(client, {QStringLiteral("web")}, QStringLiteral("web ")));
    QString helper;
    for (const QString &line : client.lines())
        if (line.startsWith(QLatin1String("web ")))
            helper = line.mid(4).trimmed();
    QVERIFY(!helper.isEmpty());
    QVERIFY(!processEnded(helper));
    client.kill();
    QVERIFY(client.waitForExit(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(helper), kWaitMs);
}

QTEST_MAIN(TestEndToEndSessionEnd)
#include "tst_end_to_end_session_end.moc"
