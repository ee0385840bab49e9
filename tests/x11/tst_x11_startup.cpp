// The client's start on a real X server (Xvfb, Qt's xcb platform), as a user
// starts it, many times in a row: each start must reach its window on the
// screen, go on answering, and end cleanly when asked, without a fault or a
// sanitizer report. An X server exposes a new window more than once, which
// offscreen never does; a start-up that mishandled that crashed every time.
// scripts/test runs this on its own X server; it has no meaning offscreen.

#include "support/e2e_client.h"

#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kStarts = 20;
constexpr int kWaitMs = E2eClient::waitMs;

// What a sanitizer or a fault prints; none of it may appear.
const QStringList kReports = {QStringLiteral("ERROR: AddressSanitizer"), QStringLiteral("ERROR: LeakSanitizer"),
                              QStringLiteral("runtime error:")};

} // namespace

class TestX11Startup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsEveryTime();

private:
    E2eClient m_e2e;
    QProcessEnvironment m_env;
};

void TestX11Startup::initTestCase()
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || !qEnvironmentVariableIsSet("DISPLAY"))
        QFAIL("runs on an X server only: DISPLAY and QT_QPA_PLATFORM=xcb (scripts/test sets them up)");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error()));
    // The session's own bus, as a desktop has one (the fixture points it
    // nowhere for the offscreen tests).
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("TMPDIR"), m_e2e.dir().path());
}

void TestX11Startup::startsEveryTime()
{
    for (int i = 1; i <= kStarts; ++i) {
        const QString which = QStringLiteral("start %1 of %2").arg(i).arg(kStarts);
        TestProcess client;
        client.setEnvironment(m_env);
        QVERIFY2(client.start(QStringLiteral("orvex_client_process"),
                              {QStringLiteral("start"), QStringLiteral("shown"), QStringLiteral("hide")}),
                 qPrintable(which + QStringLiteral(": ") + client.errorText()));
        if (!client.waitForLine(QStringLiteral("hidden"), 2 * kWaitMs)) {
            client.waitForExit(kWaitMs);
            QFAIL(qPrintable(QStringLiteral("%1: never reached its window and went on (%2, exit %3):\n%4")
                                 .arg(which, client.isRunning() ? QStringLiteral("still running")
                                             : client.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                                          : QStringLiteral("ended"))
                                 .arg(client.exitCode())
                                 .arg(client.output())));
        }
        QVERIFY2(client.isRunning(),
                 qPrintable(which + QStringLiteral(": ended after its window\n") + client.output()));
        QVERIFY(::kill(pid_t(client.processId()), SIGTERM) == 0);
        QVERIFY2(client.waitForExit(kWaitMs), qPrintable(which + QStringLiteral(": did not end on SIGTERM")));
        QVERIFY2(
            client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
            qPrintable(QStringLiteral("%1: ended with %2\n%3").arg(which).arg(client.exitCode()).arg(client.output())));
        for (const QString &report : kReports)
            QVERIFY2(!client.output().contains(report), qPrintable(which + QStringLiteral(":\n") + client.output()));
    }
}

QTEST_MAIN(TestX11Startup)
#include "tst_x11_startup.moc"
