#include <QtTest>

#include "widgets/spin_turn.h"

// A spinning arc turns only while it is wanted and its widget is shown: one
// on a hidden page (its own widget or any ancestor hidden) costs no timer,
// and it turns again once shown.
class TestSpinTurn : public QObject {
    Q_OBJECT

    // Whether the arc moves within a few animation frames (real time: the
    // animation runs on its own timer).
    static bool steps(const SpinTurn &turn)
    {
        const double before = turn.angle();
        QTest::qWait(100);
        return turn.angle() != before;
    }

private slots:
    void turnsOnlyWhileWantedAndShown_data()
    {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<bool>("turns");
        QTest::newRow("wanted, shown") << true << QString() << true;
        QTest::newRow("wanted, widget hidden") << true << QStringLiteral("widget") << false;
        QTest::newRow("wanted, page hidden") << true << QStringLiteral("page") << false;
        QTest::newRow("not wanted, shown") << false << QString() << false;
    }
    void turnsOnlyWhileWantedAndShown()
    {
        QFETCH(bool, wanted);
        QFETCH(QString, hidden);
        QFETCH(bool, turns);
        QWidget window;
        auto *page = new QWidget(&window);
        auto *widget = new QWidget(page);
        SpinTurn turn(widget);
        turn.setTurning(wanted);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (hidden == QLatin1String("widget"))
            widget->hide();
        else if (hidden == QLatin1String("page"))
            page->hide();
        QCOMPARE(steps(turn), turns);
        // Shown again (and wanted), it turns.
        widget->show();
        page->show();
        turn.setTurning(true);
        QVERIFY(steps(turn));
    }
};

QTEST_MAIN(TestSpinTurn)
#include "tst_spin_turn.moc"
