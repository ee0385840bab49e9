// orvex.exe itself on Windows (or Wine): it starts offscreen, reads its
// settings, reaches the sign-in screen, and ends cleanly when the session
// ends (the system's two session messages sent to its window), with its
// one-client lock given back before it answers the last of them.

#include "platform/gui/session/session_end.h"
#include "support/test_process.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

HWND sessionWindowOf(qint64 pid)
{
    HWND hwnd = nullptr;
    while ((hwnd = ::FindWindowExW(nullptr, hwnd, SessionEndWatcher::windowClassName, nullptr))) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        if (owner == DWORD(pid))
            return hwnd;
    }
    return nullptr;
}

QProcessEnvironment clientEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvex.ui.debug=true;orvex.tunnel.debug=true"));
    return env;
}

} // namespace

class TestOrvexSmokeWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void startsToSignInAndEndsWithTheSession()
    {
        const QString exe = qEnvironmentVariable("ORVEX_CLIENT_EXE");
        QVERIFY2(QFileInfo(exe).isFile(), qPrintable(QStringLiteral("no client at ORVEX_CLIENT_EXE=%1").arg(exe)));
        TestProcess client;
        client.setEnvironment(clientEnvironment());
        QVERIFY2(client.start(exe), qPrintable(client.errorText()));

        QVERIFY2(client.waitForLine(QStringLiteral("[ui] screen: login"), 120000), qPrintable(client.output()));
        const HWND hwnd = sessionWindowOf(client.processId());
        QVERIFY2(hwnd, "the client has no session window");

        std::atomic<LRESULT> queryAnswer{-1};
        std::thread system([&] {
            DWORD_PTR answer = 0;
            if (::SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer))
                queryAnswer = LRESULT(answer);
            ::SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, nullptr);
        });
        const bool exited = client.waitForExit(60000);
        system.join();
        QVERIFY2(exited, qPrintable(client.output()));
        QCOMPARE(queryAnswer.load(), LRESULT(TRUE));
        QVERIFY2(client.output().contains(QLatin1String("[tunnel] session end: quitting")),
                 qPrintable(client.output()));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
    }

    // Once the last session message is answered Windows may end the process
    // at any moment, before any clean-up of its own: the lock must be gone
    // by then, or the next start (which may get the same process id) finds
    // it held.
    void lockIsGoneWhenTheSessionEndIsAnswered()
    {
        const QString exe = qEnvironmentVariable("ORVEX_CLIENT_EXE");
        QVERIFY2(QFileInfo(exe).isFile(), qPrintable(QStringLiteral("no client at ORVEX_CLIENT_EXE=%1").arg(exe)));
        TestProcess client;
        client.setEnvironment(clientEnvironment());
        QVERIFY2(client.start(exe), qPrintable(client.errorText()));
        QString line;
        QVERIFY2(
            client.waitForLine(QRegularExpression(QStringLiteral("\\[ui\\] single-instance lock: ")), 120000, &line),
            qPrintable(client.output()));
        const QString lockPath = line.section(QStringLiteral("single-instance lock: "), 1).trimmed();
        QVERIFY2(client.waitForLine(QStringLiteral("[ui] screen: login"), 120000), qPrintable(client.output()));
        QVERIFY2(QFileInfo::exists(lockPath), qPrintable(lockPath));
        const HWND hwnd = sessionWindowOf(client.processId());
        QVERIFY2(hwnd, "the client has no session window");

        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(client.processId()));
        QVERIFY(process);
        std::atomic<bool> lockLeft{true};
        std::thread system([&] {
            ::SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, nullptr);
            ::SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, nullptr);
            // What Windows may do now: end the process outright.
            ::TerminateProcess(process, 1);
            ::WaitForSingleObject(process, 30000);
            lockLeft = QFileInfo::exists(lockPath);
        });
        const bool exited = client.waitForExit(60000);
        system.join();
        ::CloseHandle(process);
        QVERIFY2(exited, qPrintable(client.output()));
        QVERIFY2(!lockLeft.load(), qPrintable(lockPath));
    }
};

QTEST_GUILESS_MAIN(TestOrvexSmokeWin)
#include "tst_orvex_smoke_win.moc"
