/*
 * Exercises BusyButton::run with QCoro coroutine actions, and ScreenGuard's check that a guarded
 * QObject still exists after a suspension. Each test starts an action and inspects the button
 * while the coroutine is suspended in sleepFor. It then spins the event loop with QTRY_VERIFY
 * until the timer resumes the coroutine. The lambdas capture locals by reference, so each test
 * waits for its coroutine to finish before those locals go out of scope.
 */
#include <QtTest>

#include "widgets/busy_button.h"
#include "widgets/screen_guard.h"

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace std::chrono_literals;

// While its action runs the button is disabled with a spinner, then returns to
// the state it had; a failing action or a button closed meanwhile must not
// leave it stuck or crash the program.
class TestBusyButton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void busyWhileTheActionRuns_data()
    {
        QTest::addColumn<bool>("enabledBefore");
        QTest::addColumn<bool>("throws");
        QTest::newRow("enabled, succeeds") << true << false;
        QTest::newRow("enabled, fails") << true << true;
        QTest::newRow("disabled stays disabled") << false << false;
    }
    void busyWhileTheActionRuns()
    {
        QFETCH(bool, enabledBefore);
        QFETCH(bool, throws);
        BusyButton button(QStringLiteral("签到"));
        button.resize(120, 40);
        button.show();
        button.setEnabled(enabledBefore);
        int runs = 0;
        bool finished = false;
        // throws is captured by value next to the reference captures. The QCoro task starts
        // eagerly and runs up to sleepFor, so the checks below see runs at 1 and the button still
        // busy.
        button.run([&, throws]() -> QCoro::Task<> {
            ++runs;
            co_await QCoro::sleepFor(30ms);
            finished = true;
            if (throws)
                throw std::runtime_error("boom");
        });
        QVERIFY(button.isBusy());
        QVERIFY(!button.isEnabled());
        QVERIFY(!button.grab().isNull()); // paints the spinner
        button.run([&]() -> QCoro::Task<> {
            ++runs;
            co_return;
        }); // ignored while busy
        // In the failing row, finished is set before the throw. So waiting on finished alone does
        // not show that the button has handled the exception, and busy is awaited separately.
        QTRY_VERIFY(finished);
        QTRY_VERIFY(!button.isBusy());
        QCOMPARE(button.isEnabled(), enabledBefore);
        QCOMPARE(button.text(), QStringLiteral("签到"));
        // A count of one shows that the second run() call, made while busy, did not execute its
        // action.
        QCOMPARE(runs, 1);
    }

    void buttonClosedDuringTheAction()
    {
        auto *button = new BusyButton(QStringLiteral("x"));
        bool finished = false;
        button->run([&]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(30ms);
            finished = true;
        });
        // The button is deleted while its action is suspended in sleepFor, so the coroutine
        // resumes with no button left.
        delete button;
        QTRY_VERIFY(finished); // and nothing touched the deleted button
    }

    void guardSeesTheScreenGo()
    {
        auto *screen = new QObject;
        bool aliveAfter = true;
        bool done = false;
        // The guard is a by-value coroutine parameter, so it lives in the coroutine frame across
        // the suspension. aliveAfter starts true, so only the guard's conversion can clear it.
        [](ScreenGuard<QObject> guard, bool *aliveAfter, bool *done) -> QCoro::Task<> {
            co_await QCoro::sleepFor(20ms);
            *aliveAfter = bool(guard);
            *done = true;
        }(ScreenGuard(screen), &aliveAfter, &done);
        // Deletion happens while the coroutine sleeps. The guard was taken while screen was alive
        // and must read false when tested after the resume.
        delete screen;
        QTRY_VERIFY(done);
        QVERIFY(!aliveAfter);
    }
};

QTEST_MAIN(TestBusyButton)
#include "tst_busy_button.moc"
