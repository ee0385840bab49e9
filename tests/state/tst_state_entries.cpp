// The five kinds of entry: future, computed, state, notifier (plain and
// asynchronous) and change-notifying.

#include "state/state.h"
#include "state_test_gate.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Shared by every gated provider below. It is cleared before each test, so gate indexes count from
// 0 in the order runs start.
Gates g_gates;
// Counts starts of gatedProvider and dependentFutureProvider runs. It is reset before each test.
int g_futureRuns = 0;

// Starts at 1, which is odd, so parityTextProvider first reads "odd".
StateProvider<int> inputProvider("inputProvider", 1);

// Each run waits on its own gate; the gate's text is the result.
FutureProvider<QString> gatedProvider("gatedProvider", [](Ref) -> QCoro::Task<QString> {
    ++g_futureRuns;
    co_return co_await g_gates.next();
});

// Re-runs when inputProvider changes.
FutureProvider<QString> dependentFutureProvider("dependentFutureProvider", [](Ref ref) -> QCoro::Task<QString> {
    // n is read when the run starts, so a result such as "3:c" shows which input that run saw.
    const int n = ref.watch(inputProvider);
    ++g_futureRuns;
    const QString text = co_await g_gates.next();
    co_return QStringLiteral("%1:%2").arg(n).arg(text);
});

// Records, after its wait, whether its run was still the latest.
QList<bool> g_stillCurrent;
FutureProvider<QString> checkingProvider("checkingProvider", [](Ref ref) -> QCoro::Task<QString> {
    const QString text = co_await g_gates.next();
    // isCurrent is asked after the wait, so it is false when an invalidate replaced this run
    // meanwhile.
    g_stillCurrent << ref.isCurrent();
    co_return text;
});

// A computed entry over a future entry.
Provider<QString> gatedTextProvider("gatedTextProvider", [](Ref ref) {
    const auto v = ref.watch(gatedProvider);
    // Four cases: a first load gives "loading " with an empty value, a reload keeps the old text
    // ("loading v1"), data gives the text itself, and an error with no value gives "none".
    return v.isLoading() ? QStringLiteral("loading ") + v.valueOr({}) : v.valueOr(QStringLiteral("none"));
});

// Awaits another future entry through its Ref.
FutureProvider<QString> chainedProvider("chainedProvider", [](Ref ref) -> QCoro::Task<QString> {
    // A failure of gatedProvider is thrown out of this await, so the chained run fails with the
    // same message.
    const QString inner = co_await ref.future(gatedProvider);
    co_return inner + QStringLiteral("+");
});

int g_parityBuilds = 0;
Provider<bool> parityProvider("parityProvider", [](Ref ref) {
    // Counts every build, including builds whose result equals the previous one.
    ++g_parityBuilds;
    return ref.watch(inputProvider) % 2 == 0;
});
// A chain: recomputed through parityProvider.
Provider<QString> parityTextProvider("parityTextProvider", [](Ref ref) {
    // Because the text depends only on parity, it changes only when parity flips, even though
    // parityProvider rebuilds at every input change.
    return ref.watch(parityProvider) ? QStringLiteral("even") : QStringLiteral("odd");
});

// Settles with data or fails, decided by the gate.
class TextNotifier : public AsyncNotifier<QString> {
public:
    int builds = 0;
    // The first build waits on the next gate, and the gate's text becomes the data.
    QCoro::Task<QString> build() override
    {
        ++builds;
        co_return co_await g_gates.next();
    }
    // Publishes loading, then data or the failure itself.
    QCoro::Task<> change()
    {
        // The guard is checked after the await, so a notifier destroyed during the wait is never
        // written to.
        QPointer<TextNotifier> self(this);
        // Loading is published before the wait and keeps the previous value, which describe shows
        // as "L(built)".
        setLoading();
        try {
            const QString text = co_await g_gates.next();
            if (self)
                setData(text);
        } catch (...) {
            if (self)
                setError(std::current_exception());
        }
    }
};
// Builds again (same notifier) when inputProvider changes.
class InputNotifier : public AsyncNotifier<QString> {
public:
    int builds = 0;
    QCoro::Task<QString> build() override
    {
        ++builds;
        // Watching through ref() inside build makes the same notifier object build again when the
        // input changes. For example, input 2 and gate "b" give "2b".
        const int n = ref().watch(inputProvider);
        co_return QString::number(n) + co_await g_gates.next();
    }
};
AsyncNotifierProvider<InputNotifier> inputNotifierProvider("inputNotifierProvider",
                                                           [](Ref) { return std::make_shared<InputNotifier>(); });

AsyncNotifierProvider<TextNotifier> textNotifierProvider("textNotifierProvider",
                                                         [](Ref) { return std::make_shared<TextNotifier>(); });

class ListNotifier : public Notifier<QStringList> {
public:
    // The list starts as {"a"}.
    ListNotifier() : Notifier<QStringList>({QStringLiteral("a")}) {}
    void add(const QString &s)
    {
        // A duplicate returns before setState, so listeners hear nothing.
        if (state().contains(s))
            return;
        // Publishes a new list made of the old one plus s, which listeners then receive as the
        // next value.
        setState(state() + QStringList{s});
    }
};
NotifierProvider<ListNotifier> listProvider("listProvider", [](Ref) { return std::make_shared<ListNotifier>(); });

class Observable : public QObject {
    Q_OBJECT
public:
    int level = 0;
    // changed is emitted even when the level is unchanged. The provider passes every emission on.
    void setLevel(int l)
    {
        level = l;
        emit changed();
    }
signals:
    void changed();
};
// The provider is told which signal marks a change of the shared object.
ChangeNotifierProvider<Observable> observableProvider(
    "observableProvider", [](Ref) { return std::make_shared<Observable>(); }, &Observable::changed);
// Rebuilt at every notification, but only a different level reaches listeners.
Provider<int> levelProvider("levelProvider", [](Ref ref) { return ref.watch(observableProvider)->level; });

// A compact trace of AsyncValue states: L loading, D data, E error, value in ().
template <typename T> QString describe(const AsyncValue<T> &v)
{
    QString s;
    if (v.isLoading())
        s += QLatin1Char('L');
    if (v.hasError())
        s += QLatin1Char('E');
    if (!v.isLoading() && !v.hasError())
        s += QLatin1Char('D');
    if (v.hasValue())
        s += QLatin1Char('(') + v.value() + QLatin1Char(')');
    return s;
}

} // namespace

// Each test reads from a fresh Container. The globals are reset in init, except g_stillCurrent,
// which its one user clears itself.
class TestStateEntries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        g_gates.clear();
        g_futureRuns = 0;
        g_parityBuilds = 0;
    }

    void futureSharesOneComputationWhileLoading()
    {
        Container c;
        // The first read starts the single run and reports loading with no value yet.
        QVERIFY(c.read(gatedProvider).isLoading());
        QVERIFY(!c.read(gatedProvider).hasValue());
        auto first = c.future(gatedProvider);
        auto second = c.future(gatedProvider);
        // Both futures attach to the running computation instead of starting their own.
        QCOMPARE(g_futureRuns, 1);
        g_gates.at(0).open(QStringLiteral("v1"));
        QCOMPARE(awaitText(std::move(first)), QStringLiteral("v1"));
        QCOMPARE(awaitText(std::move(second)), QStringLiteral("v1"));
        QCOMPARE(g_futureRuns, 1);
        // Kept: later reads and awaits do not compute again.
        QCOMPARE(describe(c.read(gatedProvider)), QStringLiteral("D(v1)"));
        // A settled entry returns its kept value without starting a run.
        QCOMPARE(awaitText(c.future(gatedProvider)), QStringLiteral("v1"));
        QCOMPARE(g_futureRuns, 1);
    }

    void futureKeepsPreviousValueThroughReload_data()
    {
        QTest::addColumn<bool>("reloadFails");
        QTest::addColumn<QString>("after");
        QTest::newRow("reload succeeds") << false << QStringLiteral("D(v2)");
        QTest::newRow("reload fails") << true << QStringLiteral("E(v1)");
    }
    void futureKeepsPreviousValueThroughReload()
    {
        QFETCH(bool, reloadFails);
        QFETCH(QString, after);
        Container c;
        QStringList seen;
        // Watching starts run 0 at once and reports "L".
        c.watch(gatedProvider, this, [&](const AsyncValue<QString> &v) { seen << describe(v); });
        g_gates.at(0).open(QStringLiteral("v1"));
        // The watched entry starts run 1 at once, on gate 1.
        c.invalidate(gatedProvider); // watched: reloads at once
        QCOMPARE(g_futureRuns, 2);
        QCOMPARE(describe(c.read(gatedProvider)), QStringLiteral("L(v1)"));
        if (reloadFails)
            g_gates.at(1).failWith(QStringLiteral("offline"));
        else
            g_gates.at(1).open(QStringLiteral("v2"));
        QCOMPARE(describe(c.read(gatedProvider)), after);
        QCOMPARE(seen, (QStringList{QStringLiteral("L"), QStringLiteral("D(v1)"), QStringLiteral("L(v1)"), after}));
        if (reloadFails) {
            QCOMPARE(c.read(gatedProvider).errorMessage(), QStringLiteral("offline"));
            // Awaiting a failed entry rethrows, and awaitText turns that into "error: offline".
            QCOMPARE(awaitText(c.future(gatedProvider)), QStringLiteral("error: offline"));
            // A retry after the failure still shows the old value while it loads.
            c.invalidate(gatedProvider);
            // The retry runs on gate 2 and shows loading, the earlier error and the old value
            // together.
            QCOMPARE(describe(c.read(gatedProvider)), QStringLiteral("LE(v1)"));
            g_gates.at(2).open(QStringLiteral("v3"));
            QCOMPARE(describe(c.read(gatedProvider)), QStringLiteral("D(v3)"));
        }
    }

    void invalidateReRuns_data()
    {
        QTest::addColumn<bool>("watched");
        QTest::newRow("unwatched: at the next read") << false;
        QTest::newRow("watched: at once") << true;
    }
    void invalidateReRuns()
    {
        QFETCH(bool, watched);
        Container c;
        if (watched)
            c.watch(gatedProvider, this, [](const AsyncValue<QString> &) {});
        else
            c.read(gatedProvider);
        g_gates.at(0).open(QStringLiteral("v1"));
        c.invalidate(gatedProvider);
        // An unwatched invalidate only marks the entry, so the count stays 1 until the next read.
        QCOMPARE(g_futureRuns, watched ? 2 : 1);
        auto pending = c.future(gatedProvider); // a read starts the run when it has not started
        QCOMPARE(g_futureRuns, 2);
        g_gates.at(1).open(QStringLiteral("v2"));
        QCOMPARE(awaitText(std::move(pending)), QStringLiteral("v2"));
    }

    void futureLatestWins()
    {
        Container c;
        QStringList seen;
        c.watch(gatedProvider, this, [&](const AsyncValue<QString> &v) { seen << describe(v); });
        // Runs 0 and 1 now both wait, on gates 0 and 1.
        c.invalidate(gatedProvider);
        QCOMPARE(g_futureRuns, 2);
        // A future taken after the invalidate waits for run 1, the latest run.
        auto awaited = c.future(gatedProvider);
        g_gates.at(1).open(QStringLiteral("newer"));
        // Run 0 ends after run 1. Its "older" is never published, so watchers never see it.
        g_gates.at(0).open(QStringLiteral("older")); // ends last, dropped
        QCOMPARE(describe(c.read(gatedProvider)), QStringLiteral("D(newer)"));
        QCOMPARE(awaitText(std::move(awaited)), QStringLiteral("newer"));
        QVERIFY(!seen.join(QLatin1Char(' ')).contains(QStringLiteral("older")));
    }

    void staleRunKnowsItIsStale()
    {
        Container c;
        // Read, then invalidate, then read starts run 0 on gate 0 and run 1 on gate 1.
        c.read(checkingProvider);
        c.invalidate(checkingProvider);
        c.read(checkingProvider);
        g_gates.at(0).open(QStringLiteral("old"));
        g_gates.at(1).open(QStringLiteral("new"));
        // Run 0 wakes first and finds it was replaced (false). Run 1 is still current (true).
        QCOMPARE(g_stillCurrent, (QList<bool>{false, true}));
        QCOMPARE(c.read(checkingProvider).value(), QStringLiteral("new"));
        // Cleared here because init does not reset this list.
        g_stillCurrent.clear();
    }

    void futureAwaitsAnotherFuture_data()
    {
        QTest::addColumn<bool>("innerFails");
        QTest::addColumn<QString>("expected");
        QTest::newRow("data") << false << QStringLiteral("in+");
        QTest::newRow("failure passes on") << true << QStringLiteral("error: down");
    }
    void futureAwaitsAnotherFuture()
    {
        QFETCH(bool, innerFails);
        QFETCH(QString, expected);
        Container c;
        // The chained run starts gatedProvider's run, which takes gate 0, the only gate in this
        // test.
        auto pending = c.future(chainedProvider);
        if (innerFails)
            g_gates.at(0).failWith(QStringLiteral("down"));
        else
            g_gates.at(0).open(QStringLiteral("in"));
        QCOMPARE(awaitText(std::move(pending)), expected);
        // The chained entry itself ends in error exactly when the inner one failed.
        QCOMPARE(c.read(chainedProvider).hasError(), innerFails);
    }

    void computedFollowsFuture()
    {
        Container c;
        QStringList seen;
        c.watch(gatedTextProvider, this, [&](const QString &v) { seen << v; });
        g_gates.at(0).open(QStringLiteral("v1"));
        c.invalidate(gatedProvider);
        g_gates.at(1).open(QStringLiteral("v1")); // same data again: no change for the computed entry
        // Trace: first load "loading ", data "v1", reload with the kept value "loading v1", then
        // "v1" again. The last one differs from "loading v1", so it is told.
        QCOMPARE(seen, (QStringList{QStringLiteral("loading "), QStringLiteral("v1"), QStringLiteral("loading v1"),
                                    QStringLiteral("v1")}));
    }

    void futureReRunsWhenWatchedEntryChanges()
    {
        Container c;
        c.watch(dependentFutureProvider, this, [](const AsyncValue<QString> &) {});
        g_gates.at(0).open(QStringLiteral("a"));
        QCOMPARE(c.read(dependentFutureProvider).value(), QStringLiteral("1:a"));
        c.set(inputProvider, 2);
        // Setting the input to 2 starts run 2, on gate 1.
        QCOMPARE(g_futureRuns, 2);
        // The old result is kept while the new run loads.
        QCOMPARE(describe(c.read(dependentFutureProvider)), QStringLiteral("L(1:a)"));
        // A change while that run loads replaces it.
        c.set(inputProvider, 3);
        // Setting 3 started run 3 on gate 2. It ends first with "c". Run 2's later "b" is dropped,
        // so the result is "3:c".
        g_gates.at(2).open(QStringLiteral("c"));
        g_gates.at(1).open(QStringLiteral("b"));
        QCOMPARE(describe(c.read(dependentFutureProvider)), QStringLiteral("D(3:c)"));
        // Setting the same value is no change.
        c.set(inputProvider, 3);
        // An equal value starts no run, so the count stays at 3.
        QCOMPARE(g_futureRuns, 3);
    }

    void computedNotifiesOnlyWhenDifferent_data()
    {
        QTest::addColumn<QList<int>>("inputs");
        QTest::addColumn<QStringList>("told");
        // 3, 5 and 7 stay odd like the initial 1, so nothing is told. 2, 4, 5 flip to even once,
        // then back to odd.
        QTest::newRow("same parity") << QList<int>{3, 5, 7} << QStringList{};
        QTest::newRow("parity flips") << QList<int>{2, 4, 5}
                                      << QStringList{QStringLiteral("even"), QStringLiteral("odd")};
    }
    void computedNotifiesOnlyWhenDifferent()
    {
        QFETCH(QList<int>, inputs);
        QFETCH(QStringList, told);
        Container c;
        QStringList seen;
        c.listen(parityTextProvider, this, [&](const QString &, const QString &next) { seen << next; });
        for (int i : inputs)
            c.set(inputProvider, i);
        QCOMPARE(seen, told);
        // Every input differs from the one before it, so 3 inputs give 1 initial build plus 3
        // rebuilds, which is 4.
        QCOMPARE(g_parityBuilds, 1 + inputs.size()); // recomputed at every change
        QCOMPARE(c.read(parityTextProvider), inputs.last() % 2 == 0 ? QStringLiteral("even") : QStringLiteral("odd"));
    }

    void computedWithoutWatchersIsFreshAtRead()
    {
        Container c;
        QCOMPARE(c.read(parityTextProvider), QStringLiteral("odd"));
        c.set(inputProvider, 8);
        // With no watcher, the entry is rebuilt when it is read after its input changed.
        QCOMPARE(c.read(parityTextProvider), QStringLiteral("even"));
    }

    void stateEntry()
    {
        Container c;
        QCOMPARE(c.read(inputProvider), 1);
        QList<int> seen;
        c.listen(inputProvider, this, [&](int, int next) { seen << next; });
        c.set(inputProvider, 4);
        c.set(inputProvider, 4);
        // The second 4 is equal and not told. update applies its function to the current 4 and
        // publishes 5.
        c.update(inputProvider, [](int v) { return v + 1; });
        QCOMPARE(seen, (QList<int>{4, 5}));
        // Values live per container.
        Container other;
        QCOMPARE(other.read(inputProvider), 1);
    }

    void notifierOwnsItsValue()
    {
        Container c;
        QCOMPARE(c.read(listProvider), QStringList{QStringLiteral("a")});
        auto n = c.notifier(listProvider);
        // notifier returns the same object on every call within one container.
        QCOMPARE(n, c.notifier(listProvider));
        QList<QStringList> seen;
        c.listen(listProvider, this, [&](const QStringList &, const QStringList &next) { seen << next; });
        n->add(QStringLiteral("b"));
        // Published before add() returns.
        QCOMPARE(c.read(listProvider), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // The duplicate add publishes nothing, so only the first add was told.
        n->add(QStringLiteral("b"));
        QCOMPARE(seen.size(), 1);
    }

    void asyncNotifierPublishesLoadingDataError()
    {
        Container c;
        QStringList seen;
        c.watch(textNotifierProvider, this, [&](const AsyncValue<QString> &v) { seen << describe(v); });
        auto n = c.notifier(textNotifierProvider);
        // The watch already started the single build, and notifier() does not build again.
        QCOMPARE(n->builds, 1);
        g_gates.at(0).open(QStringLiteral("built"));
        QCOMPARE(awaitText(c.future(textNotifierProvider)), QStringLiteral("built"));

        // change() runs until it waits on gate 1, so loading is already published when it returns.
        auto changing = n->change();
        QCOMPARE(describe(c.read(textNotifierProvider)), QStringLiteral("L(built)"));
        auto awaited = c.future(textNotifierProvider);
        g_gates.at(1).open(QStringLiteral("changed"));
        QCOMPARE(awaitText(std::move(awaited)), QStringLiteral("changed"));

        auto failing = n->change();
        g_gates.at(2).failWith(QStringLiteral("refused"));
        // The failure keeps the last data next to the error.
        QCOMPARE(describe(c.read(textNotifierProvider)), QStringLiteral("E(changed)"));
        QCOMPARE(c.read(textNotifierProvider).errorMessage(), QStringLiteral("refused"));
        QCOMPARE(seen, (QStringList{QStringLiteral("L"), QStringLiteral("D(built)"), QStringLiteral("L(built)"),
                                    QStringLiteral("D(changed)"), QStringLiteral("L(changed)"),
                                    QStringLiteral("E(changed)")}));
        // Changes publish states without running build again.
        QCOMPARE(n->builds, 1);
    }

    void asyncNotifierStateReplacesRunningBuild()
    {
        Container c;
        auto n = c.notifier(textNotifierProvider);
        // Data set while the build still waits on gate 0 replaces that build.
        n->setData(QStringLiteral("signed in"));
        g_gates.at(0).open(QStringLiteral("from build")); // ends after: dropped
        QCOMPARE(describe(c.read(textNotifierProvider)), QStringLiteral("D(signed in)"));
    }

    void asyncNotifierRebuildsOnWatchedChange()
    {
        Container c;
        // Watching starts build 1, which waits on gate 0 and gives "1a".
        c.watch(inputNotifierProvider, this, [](const AsyncValue<QString> &) {});
        g_gates.at(0).open(QStringLiteral("a"));
        auto n = c.notifier(inputNotifierProvider);
        // The input change starts build 2 on gate 1 and keeps "1a" while it loads.
        c.set(inputProvider, 2);
        QCOMPARE(describe(c.read(inputNotifierProvider)), QStringLiteral("L(1a)"));
        g_gates.at(1).open(QStringLiteral("b"));
        QCOMPARE(describe(c.read(inputNotifierProvider)), QStringLiteral("D(2b)"));
        // The rebuild reuses the same notifier object instead of creating a new one.
        QCOMPARE(c.notifier(inputNotifierProvider), n);
        QCOMPARE(n->builds, 2);
    }

    void asyncNotifierOverriddenByFake()
    {
        // Deriving from TextNotifier matches the provider's type, and its build returns at once
        // without a gate.
        class FakeNotifier : public TextNotifier {
        public:
            QCoro::Task<QString> build() override { co_return QStringLiteral("fake"); }
        };
        auto fake = std::make_shared<FakeNotifier>();
        // Overriding with an instance makes notifier() return exactly that instance.
        Container c({overrideWith(textNotifierProvider, fake)});
        QCOMPARE(describe(c.read(textNotifierProvider)), QStringLiteral("D(fake)"));
        QCOMPARE(c.notifier(textNotifierProvider), fake);
    }

    void changeNotifierTellsEveryNotification()
    {
        Container c;
        int told = 0;
        // prev and next are the same shared object, and the listener is told on each of the three
        // setLevel calls, even when the level repeats.
        c.listen(observableProvider, this,
                 [&](const std::shared_ptr<Observable> &prev, const std::shared_ptr<Observable> &next) {
                     QCOMPARE(prev, next); // the same object every time
                     ++told;
                 });
        QList<int> levels;
        c.listen(levelProvider, this, [&](int, int next) { levels << next; });
        auto o = c.read(observableProvider);
        o->setLevel(0);
        o->setLevel(2);
        o->setLevel(2);
        QCOMPARE(told, 3);
        // Level 0 equals the initial level and the second 2 equals the first, so only one change
        // is told.
        QCOMPARE(levels, QList<int>{2}); // the computed value only when it differs
        QCOMPARE(c.read(observableProvider), o);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStateEntries)
#include "tst_state_entries.moc"
