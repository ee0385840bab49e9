// The end of a Windows session as the system delivers it: WM_QUERYENDSESSION
// and then WM_ENDSESSION sent to the client's top-level window from another
// thread. The final message must not be answered before the quit has put
// the system proxy back (the process may be ended right after), and not
// held for ever either.

#include "platform/gui/session/session_end.h"
#include "support/wine_detect.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

// The watcher's window in this process.
HWND watcherWindow()
{
    HWND hwnd = nullptr;
    while ((hwnd = ::FindWindowExW(nullptr, hwnd, SessionEndWatcher::windowClassName, nullptr))) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hwnd, &pid);
        if (pid == ::GetCurrentProcessId())
            return hwnd;
    }
    return nullptr;
}

// The system's side of a log-off, on a thread of its own.
struct LogOff {
    std::atomic<bool> done{false};
    std::atomic<LRESULT> queryAnswer{-1};
    std::atomic<bool> clearedWhenAnswered{false};
    std::thread thread;

    void start(HWND hwnd, const std::atomic<bool> &cleared)
    {
        thread = std::thread([this, hwnd, &cleared] {
            queryAnswer = ::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            ::SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            clearedWhenAnswered = cleared.load();
            done = true;
        });
    }
    ~LogOff()
    {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

class TestSessionEndWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The quit (here: a clear that takes a while) finishes before the end
    // message is answered; the block reason is shown meanwhile.
    void endWaitsForTheQuit()
    {
        QObject owner;
        SessionEndWatcher *watcher = SessionEndWatcher::install(&owner);
        const HWND hwnd = watcherWindow();
        QVERIFY(hwnd);
        std::atomic<bool> cleared{false};
        int requests = 0;
        QString reasonWhileHeld;
        // Wine 8 has no ShutdownBlockReasonQuery (calling it ends the program).
        const bool underWine = runningUnderWine();
        QObject::connect(watcher, &SessionEndWatcher::endRequested, &owner, [&](const QString &reason) {
            ++requests;
            QCOMPARE(reason, QStringLiteral("session end"));
            QTimer::singleShot(300, &owner, [&] {
                wchar_t text[128] = {};
                DWORD size = 128;
                if (!underWine && ::ShutdownBlockReasonQuery(hwnd, text, &size))
                    reasonWhileHeld = QString::fromWCharArray(text);
                cleared = true;
                watcher->release();
            });
        });

        LogOff logOff;
        logOff.start(hwnd, cleared);
        QTRY_VERIFY_WITH_TIMEOUT(logOff.done, 20000);
        QCOMPARE(logOff.queryAnswer.load(), LRESULT(TRUE));
        QVERIFY(logOff.clearedWhenAnswered);
        QCOMPARE(requests, 1);
        if (underWine)
            QSKIP("the shut-down block reason is not checked: Wine 8 implements ShutdownBlockReasonCreate as a "
                  "stub and has no ShutdownBlockReasonQuery");
        QCOMPARE(reasonWhileHeld, QStringLiteral("正在恢复系统代理设置…"));
        wchar_t text[128] = {};
        DWORD size = 128;
        QVERIFY(!::ShutdownBlockReasonQuery(hwnd, text, &size)); // lifted by release()
    }

    // A quit that never finishes does not hold the session beyond the limit.
    void holdIsBounded()
    {
        QObject owner;
        SessionEndWatcher *watcher = SessionEndWatcher::install(&owner, 300);
        const HWND hwnd = watcherWindow();
        QVERIFY(hwnd);
        int requests = 0;
        QObject::connect(watcher, &SessionEndWatcher::endRequested, &owner, [&] { ++requests; });
        std::atomic<bool> cleared{false};
        LogOff logOff;
        logOff.start(hwnd, cleared);
        QTRY_VERIFY_WITH_TIMEOUT(logOff.done, 20000);
        QCOMPARE(requests, 1);
    }

    // A session end that was called off is not held.
    void cancelledEndIsNotHeld()
    {
        QObject owner;
        SessionEndWatcher *watcher = SessionEndWatcher::install(&owner, 60000);
        const HWND hwnd = watcherWindow();
        QVERIFY(hwnd);
        Q_UNUSED(watcher);
        std::atomic<bool> done{false};
        std::thread sender([&] {
            ::SendMessageW(hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
            done = true;
        });
        const bool answered = QTest::qWaitFor([&] { return done.load(); }, 20000);
        sender.join();
        QVERIFY(answered);
    }
};

QTEST_GUILESS_MAIN(TestSessionEndWin)
#include "tst_session_end_win.moc"
