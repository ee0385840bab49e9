// Container operations: read, watch (and of a selection), listen, overrides,
// lifetimes, callbacks that change other entries, teardown.

#include "state/state.h"
#include "state_test_gate.h"

#include <QPointer>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

namespace {

struct Store {
    QString name;
};

Provider<std::shared_ptr<Store>> storeProvider("storeProvider");
Provider<QString> storeNameProvider("storeNameProvider", [](Ref ref) { return ref.watch(storeProvider)->name; });

StateProvider<int> aProvider("aProvider", 0);
StateProvider<int> bProvider("bProvider", 0);
StateProvider<QPair<int, QString>> pairProvider("pairProvider", qMakePair(1, QStringLiteral("x")));

// Depends on aProvider or bProvider depending on a switch: dependencies are
// re-tracked at every build.
StateProvider<bool> useAProvider("useAProvider", true);
int g_pickBuilds = 0;
Provider<int> pickProvider("pickProvider", [](Ref ref) {
    ++g_pickBuilds;
    return ref.watch(useAProvider) ? ref.watch(aProvider) : ref.watch(bProvider);
});
// Watches only the first half of the pair.
int g_firstBuilds = 0;
Provider<int> firstProvider("firstProvider", [](Ref ref) {
    ++g_firstBuilds;
    return ref.watch(pairProvider, [](const QPair<int, QString> &p) { return p.first; });
});

Gates g_gates;
FutureProvider<QString> remoteProvider("remoteProvider",
                                       [](Ref) -> QCoro::Task<QString> { co_return co_await g_gates.next(); });

class FlagNotifier : public Notifier<bool> {
public:
    explicit FlagNotifier(bool initial) : Notifier<bool>(initial) {}
};
NotifierProvider<FlagNotifier> flagProvider("flagProvider", [](Ref) { return std::make_shared<FlagNotifier>(false); });

int g_disposed = 0;
Provider<int> disposableProvider("disposableProvider", [](Ref ref) {
    ref.onDispose([] { ++g_disposed; });
    return 1;
});

} // namespace

class TestStateContainer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        g_gates.clear();
        g_pickBuilds = 0;
        g_firstBuilds = 0;
        g_disposed = 0;
    }

    void missingOverrideFails()
    {
        Container c;
        try {
            c.read(storeProvider);
            QFAIL("read without an override succeeded");
        } catch (const UnimplementedError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("storeProvider must be overridden"));
        }
        // Dependants fail the same way.
        QVERIFY_THROWS_EXCEPTION(UnimplementedError, c.read(storeNameProvider));
    }

    void overridesAtStart_data()
    {
        QTest::addColumn<bool>("asFactory");
        QTest::newRow("value") << false;
        QTest::newRow("factory") << true;
    }
    void overridesAtStart()
    {
        QFETCH(bool, asFactory);
        auto store = std::make_shared<Store>(Store{QStringLiteral("keyring")});
        Override o = asFactory ? overrideWith(storeProvider, [store](Ref) { return store; })
                               : overrideWith(storeProvider, store);
        Container c({o, overrideWith(aProvider, 5), overrideWith(remoteProvider, QStringLiteral("fake")),
                     overrideWith(flagProvider, std::make_shared<FlagNotifier>(true))});
        QCOMPARE(c.read(storeProvider), store);
        QCOMPARE(c.read(storeProvider), store); // the same object for the whole run
        QCOMPARE(c.read(storeNameProvider), QStringLiteral("keyring"));
        QCOMPARE(c.read(aProvider), 5);
        QCOMPARE(c.read(remoteProvider).value(), QStringLiteral("fake"));
        QCOMPARE(c.read(flagProvider), true);
        QCOMPARE(g_gates.count(), size_t(0));
        // Overrides belong to their container only.
        Container plain;
        QCOMPARE(plain.read(aProvider), 0);
        QCOMPARE(plain.read(flagProvider), false);
    }

    void watchCallsNowThenOnChange()
    {
        Container c;
        QList<int> seen;
        QObject owner;
        c.watch(aProvider, &owner, [&](int v) { seen << v; });
        QCOMPARE(seen, QList<int>{0});
        c.set(aProvider, 3);
        c.set(aProvider, 3);
        QCOMPARE(seen, (QList<int>{0, 3}));
    }

    void watchEndsWithItsObject()
    {
        Container c;
        int calls = 0;
        auto *owner = new QObject;
        c.watch(aProvider, owner, [&](int) { ++calls; });
        c.listen(aProvider, owner, [&](int, int) { ++calls; });
        c.set(aProvider, 1);
        QCOMPARE(calls, 3);
        delete owner;
        c.set(aProvider, 2);
        QCOMPARE(calls, 3);
        // cancel() ends a subscription early.
        QObject other;
        Subscription s = c.listen(aProvider, &other, [&](int, int) { ++calls; });
        s.cancel();
        c.set(aProvider, 3);
        QCOMPARE(calls, 3);
        QVERIFY(!s.active());
    }

    // A watch or listen whose object is gone lets go of its callback, and of
    // what that holds, at the entry's next change or next subscription:
    // before, an entry never rebuilt (the engine, told of a change every
    // second) kept the callbacks of every closed screen for the whole run.
    void endedSubscriptionsAreReleased_data()
    {
        QTest::addColumn<QString>("next"); // what the entry meets after the object's end
        QTest::newRow("a change") << QStringLiteral("change");
        QTest::newRow("a new watch") << QStringLiteral("watch");
        QTest::newRow("a cancelled one, then a change") << QStringLiteral("cancel");
    }
    void endedSubscriptionsAreReleased()
    {
        QFETCH(QString, next);
        Container c;
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> heldByCallbacks = held;
        QObject stays;
        {
            QObject owner;
            QObject *context = next == QLatin1String("cancel") ? &stays : &owner;
            Subscription w = c.watch(aProvider, context, [held](int) {});
            Subscription s = c.watch(
                aProvider, [](int v) { return v > 0; }, context, [held](bool) {});
            Subscription l = c.listen(aProvider, context, [held](int, int) {});
            if (next == QLatin1String("cancel")) {
                w.cancel();
                s.cancel();
                l.cancel();
            }
            held.reset();
        }
        if (next == QLatin1String("watch"))
            c.watch(aProvider, &stays, [](int) {});
        else
            c.set(aProvider, 1);
        QVERIFY(heldByCallbacks.expired());
    }

    void selectionWatch()
    {
        Container c;
        QList<int> seen;
        c.watch(
            pairProvider, [](const QPair<int, QString> &p) { return p.first; }, this,
            [&](int first) { seen << first; });
        c.set(pairProvider, qMakePair(1, QStringLiteral("y"))); // other part: not told
        c.set(pairProvider, qMakePair(2, QStringLiteral("y")));
        c.set(pairProvider, qMakePair(2, QStringLiteral("z")));
        QCOMPARE(seen, (QList<int>{1, 2}));
        // The same rule inside a factory: rebuilt only when the selection changes.
        QCOMPARE(c.read(firstProvider), 2);
        c.watch(firstProvider, this, [](int) {});
        const int builds = g_firstBuilds;
        c.set(pairProvider, qMakePair(2, QStringLiteral("w")));
        QCOMPARE(g_firstBuilds, builds);
        c.set(pairProvider, qMakePair(4, QStringLiteral("w")));
        QCOMPARE(g_firstBuilds, builds + 1);
        QCOMPARE(c.read(firstProvider), 4);
    }

    void listenGivesPreviousAndNext()
    {
        Container c;
        QList<QPair<int, int>> seen;
        c.listen(aProvider, this, [&](int prev, int next) { seen << qMakePair(prev, next); });
        QVERIFY(seen.isEmpty()); // not at once
        c.set(aProvider, 1);
        c.set(aProvider, 5);
        QCOMPARE(seen, (QList<QPair<int, int>>{{0, 1}, {1, 5}}));

        QStringList states;
        c.listen(remoteProvider, this, [&](const AsyncValue<QString> &prev, const AsyncValue<QString> &next) {
            states << QStringLiteral("%1>%2").arg(prev.isLoading()).arg(next.valueOr(QStringLiteral("-")));
        });
        QVERIFY(states.isEmpty());
        g_gates.at(0).open(QStringLiteral("v"));
        QCOMPARE(states, QStringList{QStringLiteral("1>v")});
    }

    void listenerChangingOtherEntries()
    {
        Container c;
        QStringList log;
        // The first listener of a changes b and a itself; the other subscriptions
        // of the first change still see it, in order, before the changes it caused.
        c.listen(aProvider, this, [&](int prev, int next) {
            log << QStringLiteral("a1 %1>%2").arg(prev).arg(next);
            if (next == 1) {
                c.set(bProvider, 10);
                c.set(aProvider, 2);
            }
        });
        auto *late = new QObject;
        c.listen(aProvider, this, [&](int prev, int next) {
            log << QStringLiteral("a2 %1>%2 b=%3").arg(prev).arg(next).arg(c.read(bProvider));
            if (next == 1) {
                delete late; // ends a subscription that has not run yet
                c.listen(aProvider, this, [&](int, int n) { log << QStringLiteral("new %1").arg(n); });
            }
        });
        c.listen(aProvider, late, [&](int, int) { log << QStringLiteral("late"); });
        c.listen(bProvider, this, [&](int prev, int next) {
            log << QStringLiteral("b %1>%2 a=%3").arg(prev).arg(next).arg(c.read(aProvider));
        });
        c.set(aProvider, 1);
        QCOMPARE(log,
                 (QStringList{QStringLiteral("a1 0>1"), QStringLiteral("a2 0>1 b=10"), QStringLiteral("b 0>10 a=2"),
                              QStringLiteral("a1 1>2"), QStringLiteral("a2 1>2 b=10")}));
        // The listener added during the first change (after the second was
        // published) is told from the next change on.
        log.clear();
        c.set(aProvider, 3);
        QCOMPARE(log, (QStringList{QStringLiteral("a1 2>3"), QStringLiteral("a2 2>3 b=10"), QStringLiteral("new 3")}));
    }

    void throwingListenerDoesNotStopOthers()
    {
        Container c;
        int calls = 0;
        c.listen(aProvider, this, [](int, int) { throw std::runtime_error("boom"); });
        c.listen(aProvider, this, [&](int, int) { ++calls; });
        c.set(aProvider, 1);
        c.set(aProvider, 2);
        QCOMPARE(calls, 2);
    }

    void dependenciesAreRetracked()
    {
        Container c;
        QList<int> seen;
        c.watch(pickProvider, this, [&](int v) { seen << v; });
        c.set(aProvider, 1);
        c.set(useAProvider, false);
        const int builds = g_pickBuilds;
        c.set(aProvider, 2); // no longer watched
        QCOMPARE(g_pickBuilds, builds);
        c.set(bProvider, 7);
        QCOMPARE(seen, (QList<int>{0, 1, 0, 7}));
    }

    void entriesAreNotReleased()
    {
        Container c;
        {
            QObject owner;
            c.watch(remoteProvider, &owner, [](const AsyncValue<QString> &) {});
            g_gates.at(0).open(QStringLiteral("kept"));
        }
        // Nobody watches any more; the value stays and nothing recomputes.
        QCOMPARE(c.read(remoteProvider).value(), QStringLiteral("kept"));
        QCOMPARE(awaitText(c.future(remoteProvider)), QStringLiteral("kept"));
        QCOMPARE(g_gates.count(), size_t(1));
        QCOMPARE(c.notifier(flagProvider), c.notifier(flagProvider));
    }

    void teardown()
    {
        auto c = std::make_unique<Container>();
        Container::setCurrent(c.get());
        QCOMPARE(Container::current(), c.get());
        c->read(disposableProvider);
        auto pending = settleLater(c->future(remoteProvider));
        Ref stale(std::weak_ptr<ElementBase>(), 0);
        QCOMPARE(g_disposed, 0);
        c.reset();
        QCOMPARE(g_disposed, 1);
        QCOMPARE(Container::current(), nullptr);
        // A reader still awaiting is told, not left hanging; a late result is dropped.
        QTRY_VERIFY(pending->done);
        QCOMPARE(pending->error, QStringLiteral("state container disposed"));
        g_gates.at(0).open(QStringLiteral("late"));
        QVERIFY(!stale.isCurrent());
        QVERIFY_THROWS_EXCEPTION(ContainerDisposedError, stale.read(aProvider));
    }

private:
    static std::shared_ptr<Outcome<QString>> settleLater(QCoro::Task<QString> task)
    {
        auto out = std::make_shared<Outcome<QString>>();
        collectOutcome(std::move(task), out);
        return out;
    }
};

QTEST_GUILESS_MAIN(TestStateContainer)
#include "tst_state_container.moc"
