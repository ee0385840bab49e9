// ChildProcess against the test child program: whole lines from both
// channels, colour codes, end of output, stopping, start failures, and the
// child's tie to its parent.
#include "platform/process/child_process.h"
#include "support/drain_events.h"
#include "support/run_task.h"
#include "support/test_process.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Everything a ChildProcess reported, in order: "O:line", "E:line", "finished:code".
struct Recorder {
    // The event entries keep both channels and the finish report in one order; raw holds each
    // line's third signal argument, in the same order.
    QStringList events;
    QStringList raw;
    void attach(ChildProcess &process)
    {
        // The process is the context object, so the connections go away when it is destroyed.
        QObject::connect(&process, &ChildProcess::lineReceived, &process,
                         [this](ChildProcess::Channel channel, const QString &line, const QString &rawLine) {
                             events << (channel == ChildProcess::Channel::StandardOutput ? QStringLiteral("O:")
                                                                                         : QStringLiteral("E:")) +
                                           line;
                             raw << rawLine;
                         });
        QObject::connect(&process, &ChildProcess::finished, &process,
                         [this](int code, QProcess::ExitStatus) { events << QStringLiteral("finished:%1").arg(code); });
    }
    // Returns the entries carrying the prefix, with the prefix stripped, in arrival order;
    // finished entries match neither O: nor E:.
    QStringList channel(const QString &prefix) const
    {
        QStringList lines;
        for (const QString &e : events)
            if (e.startsWith(prefix))
                lines << e.mid(prefix.size());
        return lines;
    }
};

#ifdef Q_OS_WIN
// Whether the process has ended: its handle is signalled, or no process has
// that id any more.
bool processGone(qint64 pid)
{
    // OpenProcess fails when no process has the id, and that case counts as gone.
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    // The zero time-out polls the handle without waiting.
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

void killProcess(qint64 pid)
{
    // If the process cannot be opened there is nothing to terminate.
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        ::TerminateProcess(process, 9);
        ::CloseHandle(process);
    }
}
#else
// Lets childDiesWithParent skip where processGone cannot see processes.
bool haveProc() { return QFile::exists(QStringLiteral("/proc/self/stat")); }

// Linux only (reads /proc); elsewhere it cannot tell and says "gone".
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name in the stat line sits in parentheses and may itself hold ')' or spaces, so
    // the last ')' is searched; the state letter follows one space later. For "12 (a) b) Z 1",
    // close is 8 and the letter at 10 is Z.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z"; // a zombie has ended
}

void killProcess(qint64 pid)
{
    // QProcess::execute runs kill and waits for it to finish.
    QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(pid)});
}
#endif

} // namespace

class TestChildProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void lines_data();
    void lines();
    void exitReportedAfterAllOutput();
    void exitCode_data();
    void exitCode();
    void stop_data();
    void stop();
    void stopWithoutChild();
    void deletedWhileStopping_data();
    void deletedWhileStopping();
    void startFailure_data();
    void startFailure();
    void destroyingKillsChild();
    void childDiesWithParent();
};

void TestChildProcess::lines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");

    // The expectations show the test child's commands: out: and err: write whole lines, outpart:
    // and errpart: write without a line end, and sleep: pauses between writes.
    QTest::newRow("both channels") << QStringList{"out:a", "err:b", "out:c"} << QStringList{"a", "c"}
                                   << QStringList{"b"};
    // "hel", "lo\nwor" and "ld" must become hello and world, so lines are assembled across reads
    // rather than emitted per read.
    QTest::newRow("split writes") << QStringList{"outpart:hel", "sleep:60", "outpart:lo\\nwor", "sleep:60", "out:ld"}
                                  << QStringList{"hello", "world"} << QStringList{};
    QTest::newRow("unterminated tails flushed at end") << QStringList{"out:first", "outpart:tail", "errpart:etail"}
                                                       << QStringList{"first", "tail"} << QStringList{"etail"};
    // A trailing \r is stripped, also from the unterminated tail flushed at the end.
    QTest::newRow("crlf") << QStringList{"out:dos\\r", "outpart:end\\r"} << QStringList{"dos", "end"} << QStringList{};
    // A multi-byte character is cut between two writes and must still come out as the expected
    // text, so decoding has to wait for the whole line.
    QTest::newRow("utf-8 character cut between writes")
        << QStringList{"outpart:\\xe4\\xbd", "sleep:60", "out:\\xa0\\xe5\\xa5\\xbd"} << QStringList{"你好"}
        << QStringList{};
    // Escape sequences such as \e[36m and \e[1;32m are removed from the reported line.
    QTest::newRow("colour codes removed")
        << QStringList{"err:\\e[36mINFO\\e[0m[0000] \\e[1;32minbound/mixed[mixed-in]: started\\e[0m"} << QStringList{}
        << QStringList{"INFO[0000] inbound/mixed[mixed-in]: started"};
    // An empty line is reported as an empty string, not dropped.
    QTest::newRow("empty lines kept") << QStringList{"out:", "out:x"} << QStringList{"", "x"} << QStringList{};
    QTest::newRow("no output") << QStringList{} << QStringList{} << QStringList{};
}

void TestChildProcess::lines()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);

    ChildProcess process;
    Recorder recorder;
    recorder.attach(process);
    QSignalSpy finished(&process, &ChildProcess::finished);
    // runTask waits only for the start; finished.wait then allows up to ten seconds for the exit.
    runTask(process.start(TestProcess::testChildPath(), args));
    QVERIFY(finished.wait(10000));

    QCOMPARE(recorder.channel(QStringLiteral("O:")), out);
    QCOMPARE(recorder.channel(QStringLiteral("E:")), err);
    // finished must be the last event, after every line, and must be reported once.
    QCOMPARE(recorder.events.last(), QStringLiteral("finished:0"));
    QCOMPARE(finished.count(), 1);
}

void TestChildProcess::exitReportedAfterAllOutput()
{
    ChildProcess process;
    Recorder recorder;
    recorder.attach(process);
    QSignalSpy finished(&process, &ChildProcess::finished);
    // Five thousand lines plus an unterminated stderr tail must all be delivered before finished
    // reports exit code 7.
    runTask(process.start(TestProcess::testChildPath(), {"lines:5000:line-", "errpart:last words", "exit:7"}));
    QVERIFY(finished.wait(10000));

    const QStringList out = recorder.channel(QStringLiteral("O:"));
    QCOMPARE(out.size(), 5000);
    QCOMPARE(out.last(), QStringLiteral("line-4999"));
    QCOMPARE(recorder.channel(QStringLiteral("E:")), QStringList{"last words"});
    QCOMPARE(recorder.events.last(), QStringLiteral("finished:7"));
    QVERIFY(process.hasFinished());
    QVERIFY(!process.isRunning());
}

void TestChildProcess::exitCode_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("zero") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("forty-two") << 42;
}

void TestChildProcess::exitCode()
{
    QFETCH(int, code);
    ChildProcess process;
    QSignalSpy finished(&process, &ChildProcess::finished);
    runTask(process.start(TestProcess::testChildPath(), {QStringLiteral("exit:%1").arg(code)}));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(0).toInt(), code);
    // The exit status is NormalExit for every row, including the non-zero codes.
    QCOMPARE(finished.first().at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), code);
}

void TestChildProcess::stop_data()
{
    QTest::addColumn<bool>("ignoreTerm");
    QTest::newRow("ends on the termination request") << false;
    QTest::newRow("ignores it and is killed") << true;
}

void TestChildProcess::stop()
{
    QFETCH(bool, ignoreTerm);
    ChildProcess process;
    Recorder recorder;
    recorder.attach(process);
    QStringList args;
    if (ignoreTerm)
        args << "ignore-term";
    // The tail goes out before the marker the test waits for, so it has
    // surely been written when the stop comes.
    args << "outpart:unfinished"
         << "err:ready"
         << "hang";
    runTask(process.start(TestProcess::testChildPath(), args));
    // The wait polls the event loop until the stderr marker arrives; the stdout tail was written
    // before it.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains(QStringLiteral("E:ready")), 10000);

    QSignalSpy finished(&process, &ChildProcess::finished);
    // In the ignore-term row the child outlives the termination request, and stop must still end
    // it and return true.
    QVERIFY(runTask(process.stop(1500)));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!process.isRunning());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit); // ended by a signal
    // The tail written before the stop is still delivered, before the end.
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2, 1), QStringList{"O:unfinished"});
    // Calling stop on a process that has already ended returns true again.
    QVERIFY(runTask(process.stop())); // already ended
}

void TestChildProcess::stopWithoutChild()
{
    ChildProcess process;
    // A ChildProcess that never started also reports a successful stop.
    QVERIFY(runTask(process.stop()));
    QVERIFY(!process.isRunning());
}

void TestChildProcess::deletedWhileStopping_data()
{
    QTest::addColumn<bool>("ignoreTerm");
    QTest::addColumn<bool>("inFinishedHandler");
    QTest::newRow("from its finished handler after the termination request") << false << true;
    QTest::newRow("from its finished handler after the kill") << true << true;
    QTest::newRow("while the child still runs") << true << false;
}

// The owner may delete the process as soon as it reports its end (or at any
// time); a stop() awaiting it must still complete instead of waiting for ever.
void TestChildProcess::deletedWhileStopping()
{
    QFETCH(bool, ignoreTerm);
    QFETCH(bool, inFinishedHandler);
    // Made on the heap so it can be deleted while a stop is under way; the QPointer turns null
    // once it is deleted.
    auto *process = new ChildProcess;
    QPointer<ChildProcess> guard(process);
    Recorder recorder;
    recorder.attach(*process);
    QStringList args;
    if (ignoreTerm)
        args << "ignore-term";
    args << "out:ready"
         << "hang";
    runTask(process->start(TestProcess::testChildPath(), args));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains(QStringLiteral("O:ready")), 10000);
    const qint64 pid = process->processId();
    if (inFinishedHandler)
        QObject::connect(process, &ChildProcess::finished, process, [process] { delete process; });
    // The stop task is created before any delete, so it is already awaiting a process that then
    // disappears.
    QCoro::Task<bool> stopping = process->stop(1500);
    // The stop now waits for the child (on Windows it was killed at once, so
    // no timer could be sure to come before its end is seen).
    if (!inFinishedHandler)
        delete process;

    // A generous wait: the stop's own time-outs are far shorter.
    bool ended = false;
    try {
        // A std::runtime_error thrown from runTask becomes a test failure with its message instead
        // of leaving the test function.
        ended = runTask(std::move(stopping), 10000);
    } catch (const std::runtime_error &e) {
        QFAIL(e.what());
    }
    QVERIFY(ended);
    // In every row the ChildProcess object must be gone by the time the stop completes.
    QVERIFY(!guard);
    // The operating-system child must end as well; it is polled for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
}

void TestChildProcess::startFailure_data()
{
    QTest::addColumn<QString>("program");
    // Static, so the directory and its file outlive this data function and still exist when the
    // startFailure rows run.
    static QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plainFile = dir.filePath(QStringLiteral("not-executable"));
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho hi\n");
    file.close();
    // Owner read and write only: the file has a shebang but no execute permission, so starting it
    // fails on permissions.
    QFile::setPermissions(plainFile, QFile::ReadOwner | QFile::WriteOwner);

    QTest::newRow("missing") << dir.filePath(QStringLiteral("no-such-program"));
    QTest::newRow("not executable") << plainFile;
    QTest::newRow("a folder") << dir.path();
}

void TestChildProcess::startFailure()
{
    QFETCH(QString, program);
    ChildProcess process;
    QSignalSpy finished(&process, &ChildProcess::finished);
    QSignalSpy lines(&process, &ChildProcess::lineReceived);
    try {
        runTask(process.start(program, {}));
        QFAIL("start did not fail");
    } catch (const ChildProcessError &e) {
        // Every failure arrives as a ChildProcessError with a non-empty message.
        QVERIFY(!e.message().isEmpty());
    }
    QVERIFY(!process.isRunning());
    // Queued signals are delivered before counting, so a late finished or line report would be
    // caught.
    drainEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(lines.count(), 0);
    // After one failed start the same object refuses a second start, even with a valid program.
    QVERIFY_THROWS_EXCEPTION(ChildProcessError, runTask(process.start(TestProcess::testChildPath(), {}))); // one-shot
}

void TestChildProcess::destroyingKillsChild()
{
    qint64 pid = 0;
    {
        ChildProcess process;
        runTask(process.start(TestProcess::testChildPath(), {"hang"}));
        pid = process.processId();
        QVERIFY(pid > 0);
    }
    // Leaving the scope destroyed the ChildProcess, and that must end the child; it is polled for
    // up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
}

void TestChildProcess::childDiesWithParent()
{
#ifndef Q_OS_WIN
    if (!haveProc())
        QSKIP("needs /proc to tell whether the grandchild still runs");
#endif
    // The middle program starts a grandchild through ChildProcess; killing the
    // middle one outright (no clean-up code runs) must take the grandchild along.
    TestProcess parent;
    // With spawn, the test child starts a grandchild and prints "grandchild:" followed by its id.
    QVERIFY2(parent.start(QStringLiteral("orvex_test_child"), {"spawn", "hang"}), qPrintable(parent.errorText()));
    QString line;
    QVERIFY2(parent.waitForLine(QRegularExpression(QStringLiteral("^grandchild:\\d+$")), 10000, &line),
             qPrintable(parent.output()));
    // The part after the colon is the id: "grandchild:4321" gives 4321.
    const qint64 grandchild = line.section(QLatin1Char(':'), 1).toLongLong();
    QVERIFY(grandchild > 0);
    QVERIFY(!processGone(grandchild));

    // A kill leaves the middle program no chance to run any clean-up of its own.
    parent.kill();
    QVERIFY(parent.waitForExit());
    // qWaitFor polls for up to ten seconds and returns false if the grandchild is still there.
    const bool gone = QTest::qWaitFor([&] { return processGone(grandchild); }, 10000);
    if (!gone) // do not leave it behind
        killProcess(grandchild);
    QVERIFY(gone);
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_child_process.moc"
