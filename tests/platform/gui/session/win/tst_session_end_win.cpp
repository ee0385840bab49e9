// The end of a Windows session as the system delivers it: WM_QUERYENDSESSION
// and then WM_ENDSESSION sent to the client's top-level window from another
// thread. The final message must not be answered before the quit has put
// the system proxy back (the process may be ended right after), and not
// held for ever either; a session end another program called off changes
// nothing.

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

    // `query`: WM_QUERYENDSESSION comes first; `ends`: the session ends
    // (WM_ENDSESSION TRUE) or another program called it off (FALSE).
    void start(HWND hwnd, const std::atomic<bool> &cleared, bool query = true, bool ends = true)
    {
        thread = std::thread([this, hwnd, &cleared, query, ends] {
            if (query)
                queryAnswer = ::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            ::SendMessageW(hwnd, WM_ENDSESSION, ends ? TRUE : FALSE, ENDSESSION_LOGOFF);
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
    // message is answered; the block reason is shown meanwhile. Also when
    // no query came first.
    void endWaitsForTheQuit_data()
    {
        QTest::addColumn<bool>("query");
        QTest::newRow("query, then the end") << true;
        QTest::newRow("the end alone") << false;
    }
    void endWaitsForTheQuit()
    {
        QFETCH(bool, query);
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
        logOff.start(hwnd, cleared, query);
        QTRY_VERIFY_WITH_TIMEOUT(logOff.done, 20000);
        if (query)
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

    // A log-off or shut-down that another program called off (the query
    // answered, then WM_ENDSESSION FALSE) neither quits the client nor
    // holds anything: the tunnel stays up.
    void cancelledEndDoesNotQuit_data()
    {
        QTest::addColumn<bool>("query");
        QTest::newRow("query, then called off") << true;
        QTest::newRow("called off alone") << false;
    }
    void cancelledEndDoesNotQuit()
    {
        QFETCH(bool, query);
        QObject owner;
        SessionEndWatcher *watcher = SessionEndWatcher::install(&owner, 60000);
        const HWND hwnd = watcherWindow();
        QVERIFY(hwnd);
        int requests = 0;
        QObject::connect(watcher, &SessionEndWatcher::endRequested, &owner, [&] { ++requests; });
        std::atomic<bool> cleared{false};
        LogOff logOff;
        logOff.start(hwnd, cleared, query, false);
        QTRY_VERIFY_WITH_TIMEOUT(logOff.done, 20000);
        if (query)
            QCOMPARE(logOff.queryAnswer.load(), LRESULT(TRUE));
        // Whatever the messages posted has run.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(requests, 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionEndWin)
#include "tst_session_end_win.moc"
