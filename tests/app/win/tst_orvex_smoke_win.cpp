// orvex.exe itself on Windows (or Wine): it starts offscreen, reads its
// settings, reaches the sign-in screen, and ends cleanly when the session
// ends (the system's two session messages sent to its window).

#include "platform/gui/session/session_end.h"
#include "support/test_process.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

// Returns the first top-level window of the session-end watcher's window class that belongs to the
// given process, or null when that process has none.
HWND sessionWindowOf(qint64 pid)
{
    HWND hwnd = nullptr;
    // With a null parent, each call continues after the previous handle. The loop therefore visits
    // every top-level window of that class on the desktop until the search returns null.
    while ((hwnd = ::FindWindowExW(nullptr, hwnd, SessionEndWatcher::windowClassName, nullptr))) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        if (owner == DWORD(pid))
            return hwnd;
    }
    return nullptr;
}

} // namespace

class TestOrvexSmokeWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points this test process's standard paths at test-only locations rather than the
    // user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void startsToSignInAndEndsWithTheSession()
    {
        // The client's path comes only from the environment, and the test fails, rather than
        // skips, when no file is there.
        const QString exe = qEnvironmentVariable("ORVEX_CLIENT_EXE");
        QVERIFY2(QFileInfo(exe).isFile(), qPrintable(QStringLiteral("no client at ORVEX_CLIENT_EXE=%1").arg(exe)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display. Forced stderr logging puts the client's log
        // lines into the captured output, and the rules turn on the ui and tunnel debug categories
        // whose lines the test waits for and checks below.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvex.ui.debug=true;orvex.tunnel.debug=true"));
        TestProcess client;
        client.setEnvironment(env);
        QVERIFY2(client.start(exe), qPrintable(client.errorText()));

        // Allows up to two minutes to reach the sign-in screen; on failure, everything the client
        // printed becomes the message.
        QVERIFY2(client.waitForLine(QStringLiteral("[ui] screen: login"), 120000), qPrintable(client.output()));
        const HWND hwnd = sessionWindowOf(client.processId());
        QVERIFY2(hwnd, "the client has no session window");

        // -1 means no answer. A query that times out or fails then fails the TRUE comparison below
        // instead of passing.
        std::atomic<LRESULT> queryAnswer{-1};
        // SendMessageTimeoutW blocks until the client's window handles each message, while this
        // thread must wait for the client to exit. The query goes first, then WM_ENDSESSION with
        // TRUE for a session that really ends; each send waits at most 30 s.
        std::thread system([&] {
            DWORD_PTR answer = 0;
            if (::SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer))
                queryAnswer = LRESULT(answer);
            ::SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, nullptr);
        });
        const bool exited = client.waitForExit(60000);
        // Joins before any check can return, so the std::thread is never destroyed while still
        // joinable (which would call std::terminate).
        system.join();
        QVERIFY2(exited, qPrintable(client.output()));
        // The client must agree to end the session by answering TRUE.
        QCOMPARE(queryAnswer.load(), LRESULT(TRUE));
        QVERIFY2(client.output().contains(QLatin1String("[tunnel] session end: quitting")),
                 qPrintable(client.output()));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOrvexSmokeWin)
#include "tst_orvex_smoke_win.moc"
