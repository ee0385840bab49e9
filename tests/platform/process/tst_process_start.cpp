// Waiting for a child's start: its watch can signal more than once (a failed
// start reports an error and a state change, a child that ends at once
// starts and stops in one go); the wait resumes once with the right answer,
// and what the later signals leave behind never reaches the finished wait.

#include "platform/process/process_start.h"
#include "support/drain_events.h"
#include "support/run_task.h"

#include <QProcess>
#include <QtTest>

class TestProcessStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settlesOnce_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("expected"); // 1 running, 0 not, -1 either (a child gone by the resumption)
        QTest::newRow("keeps running") << "cat" << QStringList{} << 1;
        QTest::newRow("ends at once") << "sh" << QStringList{QStringLiteral("-c"), QStringLiteral("exit 0")} << -1;
        QTest::newRow("cannot start") << "/nonexistent/orvex-no-such-program" << QStringList{} << 0;
    }
    void settlesOnce()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, expected);
        QProcess process;
        process.start(program, arguments);
        int resumed = 0;
        bool started = false;
        auto waiter = [](QProcess *process, int &resumed, bool &started) -> QCoro::Task<void> {
            started = co_await awaitProcessStart(process, 10000);
            ++resumed;
        };
        runTask(waiter(&process, resumed, started), 15000);
        QCOMPARE(resumed, 1);
        if (expected >= 0)
            QCOMPARE(started, expected == 1);
        if (expected == 0)
            QCOMPARE(process.error(), QProcess::FailedToStart);
        process.closeWriteChannel();
        QTRY_COMPARE(process.state(), QProcess::NotRunning);
        drainEvents();
        QCOMPARE(resumed, 1);
    }
};

QTEST_GUILESS_MAIN(TestProcessStart)
#include "tst_process_start.moc"
