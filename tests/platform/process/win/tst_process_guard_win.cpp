// The tie between the client and the programs it starts, on Windows: one job
// object that kills its members when the client ends, however it ends.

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
};

QTEST_GUILESS_MAIN(TestProcessGuardWin)
#include "tst_process_guard_win.moc"
