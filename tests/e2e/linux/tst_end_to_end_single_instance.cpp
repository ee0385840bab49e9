// (Linux only: the clients are ended with SIGTERM and the desktop's proxy is
// read through the recording gsettings.)
// One client per user, with the client as processes of its own
// (orvex_client_process, the real start-up) over one home: a second start
// while the first is connected brings the first one's window back and ends,
// and the system proxy the first one set stays as it is, its core running.

#include "support/e2e_client.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kWaitMs = E2eClient::waitMs;
const QString kMode = QStringLiteral("org.gnome.system.proxy mode");
const QString kUrl = QStringLiteral("org.gnome.system.proxy autoconfig-url");

bool processRunning(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    return nameEnd >= 0 && text.mid(nameEnd + 2, 1) != "Z";
}

} // namespace

class TestEndToEndSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }
    void secondStartShowsTheFirstAndLeavesItsProxy();

private:
    bool startClient(TestProcess &client, const QStringList &steps, const QString &announcement);

    E2eClient m_e2e;
};

bool TestEndToEndSingleInstance::startClient(TestProcess &client, const QStringList &steps, const QString &announcement)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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

void TestEndToEndSingleInstance::secondStartShowsTheFirstAndLeavesItsProxy()
{
    TestProcess first;
    QVERIFY(startClient(first, {QStringLiteral("start"), QStringLiteral("connect"), QStringLiteral("hide")},
                        QStringLiteral("hidden")));
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.desktopSetting(kMode), QStringLiteral("'auto'"), kWaitMs);
    const QString pacUrl = m_e2e.desktopSetting(kUrl);
    const QStringList cores = m_e2e.coreStarts();
    QCOMPARE(cores.size(), 1);
    const qsizetype callsBefore = m_e2e.gsettingsCalls().size();

    TestProcess second;
    QVERIFY(startClient(second, {QStringLiteral("start")}, QStringLiteral("ended")));
    QVERIFY2(second.waitForExit(kWaitMs), qPrintable(second.output()));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, qPrintable(second.output()));

    // The first one's window came back to the front.
    QVERIFY2(first.waitForLine(QStringLiteral("window shown"), kWaitMs), qPrintable(first.output()));
    // Nothing of the desktop's proxy was touched, no core started or ended.
    QVERIFY(m_e2e.gsettingsCalls().mid(callsBefore).isEmpty());
    QCOMPARE(m_e2e.desktopSetting(kMode), QStringLiteral("'auto'"));
    QCOMPARE(m_e2e.desktopSetting(kUrl), pacUrl);
    QCOMPARE(m_e2e.coreStarts(), cores);
    QVERIFY(processRunning(cores.first()));
    QVERIFY(first.isRunning());

    // The first one still ends as it should, putting the proxy back.
    QVERIFY(::kill(pid_t(first.processId()), SIGTERM) == 0);
    QVERIFY2(first.waitForExit(kWaitMs), qPrintable(first.output()));
    QVERIFY2(first.exitCode() == 0, qPrintable(first.output()));
    QCOMPARE(m_e2e.desktopSetting(kMode), QStringLiteral("'none'"));

    // With the first one gone, the next start is the client again.
    TestProcess next;
    QVERIFY(startClient(next, {QStringLiteral("start")}, QStringLiteral("started")));
    QVERIFY(::kill(pid_t(next.processId()), SIGTERM) == 0);
    QVERIFY2(next.waitForExit(kWaitMs), qPrintable(next.output()));
}

QTEST_MAIN(TestEndToEndSingleInstance)
#include "tst_end_to_end_single_instance.moc"
