// The tie between the client and the programs it starts, on Windows: one job
// object that kills its members when the client ends, however it ends.

#include "platform/process/process_guard.h"
#include "support/test_process.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <windows.h>

namespace {

// True once the process has ended (or no longer exists).
bool processGone(qint64 pid)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

void killProcess(qint64 pid)
{
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        ::TerminateProcess(process, 9);
        ::CloseHandle(process);
    }
}

} // namespace

class TestProcessGuardWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The middle program starts a grandchild through ChildProcess (which puts
    // it in the middle one's job); killing the middle one outright, with no
    // clean-up code of its own running, must take the grandchild along.
    void childEndsWithTheClient()
    {
        TestProcess parent;
        QVERIFY2(parent.start(QStringLiteral("orvex_test_child"), {"spawn", "hang"}), qPrintable(parent.errorText()));
        QString line;
        QVERIFY2(parent.waitForLine(QRegularExpression(QStringLiteral("^grandchild:\\d+$")), 20000, &line),
                 qPrintable(parent.output()));
        const qint64 grandchild = line.section(QLatin1Char(':'), 1).toLongLong();
        QVERIFY(grandchild > 0);
        QVERIFY(!processGone(grandchild));

        parent.kill();
        QVERIFY(parent.waitForExit());
        const bool gone = QTest::qWaitFor([&] { return processGone(grandchild); }, 10000);
        if (!gone)
            killProcess(grandchild); // do not leave it behind
        QVERIFY(gone);
    }

    // The process is made inside the job, not put there after its start: a
    // child it starts before a late assignment would be outside the job and
    // outlive the client. Checked before adopt() runs.
    void processIsMadeInsideTheJob()
    {
        BOOL selfInJob = FALSE;
        QVERIFY(::IsProcessInJob(::GetCurrentProcess(), nullptr, &selfInJob));
        if (selfInJob)
            QSKIP("this test runs inside a job already: its children are members anyway");
        QProcess process;
        ProcessGuard::prepare(process);
        process.start(TestProcess::testChildPath(), {QStringLiteral("hang")});
        QVERIFY2(process.waitForStarted(20000), qPrintable(process.errorString()));
        HANDLE child = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     DWORD(process.processId()));
        const DWORD openError = child ? ERROR_SUCCESS : ::GetLastError();
        BOOL member = FALSE;
        const bool asked = child && ::IsProcessInJob(child, nullptr, &member);
        const DWORD askError = asked ? ERROR_SUCCESS : ::GetLastError();
        if (child)
            ::CloseHandle(child);
        process.kill();
        process.waitForFinished(20000);
        QVERIFY2(child, qPrintable(QStringLiteral("OpenProcess: error %1").arg(openError)));
        QVERIFY2(asked, qPrintable(QStringLiteral("IsProcessInJob: error %1").arg(askError)));
        QVERIFY(member);
    }
};

QTEST_GUILESS_MAIN(TestProcessGuardWin)
#include "tst_process_guard_win.moc"
