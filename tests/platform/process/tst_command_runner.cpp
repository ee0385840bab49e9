// ProcessCommandRunner runs a program without a shell and reports exit code,
// output, time-out and start failures; RecordingCommandRunner replays a script.
#include "platform/process/command_runner.h"
#include "platform/process/system_program.h"
#include "support/recording_command_runner.h"
#include "support/run_task.h"
#include "support/test_process.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

// Each test drives the test child program through arguments such as "exit:N", "out:", "err:",
// "lines:", "outpart:", "hang" and "echo-args", and checks the CommandResult that
// ProcessCommandRunner builds from the run; the last test uses the scripted RecordingCommandRunner
// instead.
class TestCommandRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so nothing in the run reaches the user's
    // own directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void exitCodes_data();
    void exitCodes();
    void outputOfBothChannels();
    void argumentsArriveIntact();
    void timeout();
    void startFailure_data();
    void startFailure();
    void systemProgram();
    void recordingRunner();
};

void TestCommandRunner::exitCodes_data()
{
    // The rows cover zero, one and a larger code, so succeeded() is checked as true only for zero.
    QTest::addColumn<int>("code");
    QTest::newRow("success") << 0;
    QTest::newRow("failure") << 1;
    QTest::newRow("other") << 42;
}

void TestCommandRunner::exitCodes()
{
    QFETCH(int, code);
    ProcessCommandRunner runner;
    // The "exit:N" argument tells the child which code to end with; runTask runs the task until it
    // yields its result.
    const CommandResult r = runTask(runner.run(TestProcess::testChildPath(), {QStringLiteral("exit:%1").arg(code)}));
    QVERIFY(r.ran());
    QCOMPARE(r.exitCode, code);
    QCOMPARE(r.exitStatus, QProcess::NormalExit);
    // succeeded() follows a zero exit code: for 42, ran() is true and the exit is normal, but
    // succeeded() is false.
    QCOMPARE(r.succeeded(), code == 0);
}

void TestCommandRunner::outputOfBothChannels()
{
    ProcessCommandRunner runner;
    // 3000 lines make the output arrive over many reads, "outpart:end" ends the output without a
    // line break, and "值" checks that non-ASCII output is decoded.
    const CommandResult r =
        runTask(runner.run(TestProcess::testChildPath(), {"out:值 1", "err:problem", "lines:3000:x", "outpart:end"}));
    QVERIFY(r.succeeded());
    QVERIFY(r.standardOutputText().startsWith(QStringLiteral("值 1\nx0\n")));
    // The output must end with "end" and no line break after it, so the last partial write is
    // kept.
    QVERIFY(r.standardOutputText().endsWith(QStringLiteral("x2999\nend")));
    // Standard error is kept apart from standard output and holds only the "err:" text.
    QCOMPARE(r.standardErrorText(), QStringLiteral("problem\n"));
}

void TestCommandRunner::argumentsArriveIntact()
{
    // Every one of these would be changed or acted on by a shell.
    const QStringList args{"a b; echo injected",
                           "$(id)",
                           "`id`",
                           "'single'",
                           "\"double\"",
                           "",
                           "*",
                           "x|y&z",
                           "127.*;10.*;<local>",
                           "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"};
    ProcessCommandRunner runner;
    // "echo-args" makes the child print each later argument as "arg:<value>" on a line of its own,
    // which is the expected text built below.
    const CommandResult r = runTask(runner.run(TestProcess::testChildPath(), QStringList{"echo-args"} + args));
    QVERIFY(r.succeeded());
    QStringList expected;
    for (const QString &a : args)
        expected << QStringLiteral("arg:") + a;
    // This is an exact comparison, so the empty argument must still give a bare "arg:" line, and
    // no argument may be split, quoted or expanded.
    QCOMPARE(r.standardOutputText(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TestCommandRunner::timeout()
{
    ProcessCommandRunner runner;
    // The third argument is the time-out; the child prints and then hangs, so only the 500 limit
    // ends the run.
    const CommandResult r = runTask(runner.run(TestProcess::testChildPath(), {"out:before", "hang"}, 500));
    QVERIFY(r.timedOut);
    // A timed-out run counts as not ran, even though the child did start and print.
    QVERIFY(!r.ran());
    QVERIFY(!r.succeeded());
    QVERIFY(!r.errorText.isEmpty());
}

void TestCommandRunner::startFailure_data()
{
    QTest::addColumn<QString>("program");
    // The rows are a missing absolute path, a bare name that must not be found through a search,
    // and an empty program.
    QTest::newRow("missing") << QStringLiteral(ORVEX_TEST_BIN_DIR "/no-such-program");
    QTest::newRow("relative name") << QStringLiteral("orvex_test_child");
    QTest::newRow("empty") << QString();
}

void TestCommandRunner::startFailure()
{
    QFETCH(QString, program);
    ProcessCommandRunner runner;
    // "exit:0" would make a started child succeed, so only a failed start can give this result.
    const CommandResult r = runTask(runner.run(program, {"exit:0"}));
    QVERIFY(r.failedToStart);
    QVERIFY(!r.ran());
    QVERIFY(!r.errorText.isEmpty());
}

void TestCommandRunner::systemProgram()
{
    // Each platform gets a program it always provides: reg on Windows, sh elsewhere.
    const bool windows = QSysInfo::kernelType() == QLatin1String("winnt");
    const QString found = SystemProgram::path(windows ? QStringLiteral("reg") : QStringLiteral("sh"));
    QVERIFY(QDir::isAbsolutePath(found));
    // An unknown name gives an empty string, not a relative or guessed path.
    QVERIFY(SystemProgram::path(QStringLiteral("no-such-program-orvex")).isEmpty());
}

void TestCommandRunner::recordingRunner()
{
    RecordingCommandRunner runner;
    // The queued results are used in order: the first call gets exit code 5 and the second a start
    // failure, while the third finds the queue empty and still succeeds.
    runner.enqueueExitCode(5);
    runner.enqueueFailedToStart();
    const CommandResult first = runTask(runner.run(QStringLiteral("/x/reg"), {"add", "K"}, 100));
    const CommandResult second = runTask(runner.run(QStringLiteral("/x/reg"), {"delete"}));
    const CommandResult third = runTask(runner.run(QStringLiteral("/x/gsettings"), {}));
    QCOMPARE(first.exitCode, 5);
    QVERIFY(second.failedToStart);
    QVERIFY(third.succeeded());
    // Each recorded line holds the program followed by its arguments, so an empty argument list
    // gives a line with one element.
    QCOMPARE(runner.commandLines(),
             (QList<QStringList>{{"/x/reg", "add", "K"}, {"/x/reg", "delete"}, {"/x/gsettings"}}));
    // Each recorded call keeps its time-out; only the first call was given one, of 100.
    QCOMPARE(runner.calls().first().timeoutMs, 100);
}

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_command_runner.moc"
