#include "state/state.h"

#include <QCoro/QCoroTimer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

Provider<int> baseProvider("baseProvider");
StateProvider<int> counterProvider("counterProvider", 1);
Provider<int> doubledProvider("doubledProvider", [](Ref ref) { return ref.watch(counterProvider) * 2; });

int g_loads = 0;
FutureProvider<QString> greetingProvider("greetingProvider", [](Ref ref) -> QCoro::Task<QString> {
    const int n = ref.watch(counterProvider);
    ++g_loads;
    QTimer t;
    t.start(10);
    co_await t;
    co_return QStringLiteral("hello %1").arg(n);
});

} // namespace

class TestStateContainer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void example()
    {
        Container c({overrideWith(baseProvider, 7)});
        QCOMPARE(c.read(baseProvider), 7);
        QCOMPARE(c.read(doubledProvider), 2);
        c.set(counterProvider, 5);
        QCOMPARE(c.read(doubledProvider), 10);

        g_loads = 0;
        QVERIFY(c.read(greetingProvider).isLoading());
        QString got;
        auto task = [&]() -> QCoro::Task<> { got = co_await c.future(greetingProvider); }();
        QTRY_COMPARE(got, QStringLiteral("hello 5"));
        QCOMPARE(g_loads, 1);
    }
};

QTEST_GUILESS_MAIN(TestStateContainer)
#include "tst_state_container.moc"
