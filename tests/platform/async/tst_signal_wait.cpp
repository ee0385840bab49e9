// Waiting for one signal under a time-out: every way the wait can end must
// resume the waiter exactly once, and never inside the sender's emission.

#include "platform/async/signal_wait.h"
#include "support/run_task.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QtTest>

namespace {

class Sender : public QObject {
    Q_OBJECT
signals:
    void done(int value);
};

enum class Ending { Emits, EmitsThenDeletesItself, Destroyed, Silent };

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestSignalWait : public QObject {
    Q_OBJECT

private slots:
    void endings_data();
    void endings();
    void resumesAfterTheEmissionReturns();
};

void TestSignalWait::endings_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("emitted");
    QTest::newRow("signal") << Ending::Emits << true;
    // A job that signals and then deletes itself (deleteLater) before the
    // waiter's turn comes: the signal still counts.
    QTest::newRow("signal, then self-deletion") << Ending::EmitsThenDeletesItself << true;
    QTest::newRow("sender destroyed") << Ending::Destroyed << false;
    QTest::newRow("time-out") << Ending::Silent << false;
}

void TestSignalWait::endings()
{
    QFETCH(Ending, ending);
    QFETCH(bool, emitted);

    auto *sender = new Sender;
    QPointer<Sender> guard(sender);
    QTimer::singleShot(20, sender, [sender, ending] {
        switch (ending) {
        case Ending::Emits: emit sender->done(1); break;
        case Ending::EmitsThenDeletesItself:
            emit sender->done(1);
            sender->deleteLater();
            break;
        case Ending::Destroyed: delete sender; break;
        case Ending::Silent: break;
        }
    });
    int resumptions = 0;
    auto wait = [](Sender *sender, int &resumptions) -> QCoro::Task<bool> {
        const bool result = co_await waitForSignal(sender, &Sender::done, std::chrono::milliseconds(300));
        ++resumptions;
        co_return result;
    };
    QCOMPARE(runTask(wait(sender, resumptions), 5000), emitted);
    // No second resumption from a late signal or timer.
    if (guard)
        emit guard->done(2);
    QTest::qWait(400);
    QCOMPARE(resumptions, 1);
    delete guard.data();
}

void TestSignalWait::resumesAfterTheEmissionReturns()
{
    Sender sender;
    bool emitting = false;
    bool resumedDuringEmission = true;
    QTimer::singleShot(0, &sender, [&] {
        emitting = true;
        emit sender.done(1);
        emitting = false;
    });
    auto wait = [](Sender *sender, const bool &emitting, bool &during) -> QCoro::Task<void> {
        co_await waitForSignal(sender, &Sender::done, std::chrono::milliseconds(5000));
        during = emitting;
    };
    runTask(wait(&sender, emitting, resumedDuringEmission), 5000);
    QVERIFY(!resumedDuringEmission);
}

QTEST_GUILESS_MAIN(TestSignalWait)
#include "tst_signal_wait.moc"
