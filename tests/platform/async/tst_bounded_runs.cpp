// Jobs run side by side, never more than the bound at once, each next one
// as soon as one ends; all of them run, and one failing ends only itself.

#include "platform/async/bounded_runs.h"
#include "support/run_task.h"

#include <QCoroTimer>
#include <QList>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

class TstBoundedRuns : public QObject {
    Q_OBJECT

private slots:
    void boundHolds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bound");
        QTest::newRow("none") << 0 << 4;
        QTest::newRow("fewer than the bound") << 3 << 8;
        QTest::newRow("many more than the bound") << 500 << 16;
        QTest::newRow("a bound below one runs one at a time") << 5 << 0;
    }
    void boundHolds()
    {
        QFETCH(int, count);
        QFETCH(int, bound);
        struct State {
            int running = 0;
            int most = 0;
            QList<int> done;
        };
        auto state = std::make_shared<State>();
        runTask(runBounded(count, bound, [state](qsizetype i) -> QCoro::Task<void> {
            return [](std::shared_ptr<State> s, int index) -> QCoro::Task<void> {
                ++s->running;
                s->most = qMax(s->most, s->running);
                // Jobs end in another order than they started.
                co_await QCoro::sleepFor(std::chrono::milliseconds(index % 3));
                --s->running;
                s->done << index;
                if (index % 7 == 3)
                    throw std::runtime_error("this job fails");
            }(state, int(i));
        }));
        QCOMPARE(state->done.size(), count);
        std::sort(state->done.begin(), state->done.end());
        for (int i = 0; i < count; ++i)
            QCOMPARE(state->done.at(i), i);
        QVERIFY(state->most <= qMax(1, bound));
        if (count > bound && bound > 0)
            QCOMPARE(state->most, bound);
        QCOMPARE(state->running, 0);
    }
};

QTEST_GUILESS_MAIN(TstBoundedRuns)
#include "tst_bounded_runs.moc"
