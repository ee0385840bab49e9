/*
 * Checks ToggleSwitch's two ways of changing state. Every outside route (a mouse click, the space
 * key, the accessible toggle and press actions, setChecked) checks the switch and emits switched
 * once with true. showState changes the state silently, and a disabled switch ignores a click.
 */
#include <QtTest>

#include "widgets/toggle_switch.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

// Whatever flips the switch (a tap, the keyboard, an assistive tool's
// "Toggle" action, code) tells its owner, so the screen never shows a state
// that was not written; the owner following its own setting (showState)
// is not told back; a disabled switch ignores taps.
class TestToggleSwitch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void everyChangeIsReported_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tap") << "tap";
        QTest::newRow("space key") << "key";
        QTest::newRow("accessible toggle") << "toggle";
        QTest::newRow("accessible press") << "press";
        QTest::newRow("setChecked") << "code";
    }
    void everyChangeIsReported()
    {
        QFETCH(QString, how);
        QWidget window;
        auto *s = new ToggleSwitch(&window);
        // The accessible name is set so the accessible interface can be checked to carry it.
        s->setAccessibleName(QStringLiteral("PAC 模式"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy switched(s, &ToggleSwitch::switched);
        if (how == "tap") {
            QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
        } else if (how == "key") {
            s->setFocus();
            QTest::keyClick(s, Qt::Key_Space);
        } else if (how == "code") {
            s->setChecked(true);
        } else {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(s);
            QVERIFY(iface && iface->actionInterface());
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("PAC 模式"));
            // Both the toggle action and the press action must flip the switch.
            iface->actionInterface()->doAction(how == "toggle" ? QAccessibleActionInterface::toggleAction()
                                                               : QAccessibleActionInterface::pressAction());
        }
        // Polled, so a route whose change lands after the call returns still passes.
        QTRY_VERIFY(s->isChecked());
        // Exactly one switched signal, carrying true.
        QCOMPARE(switched.size(), 1);
        QCOMPARE(switched.at(0).at(0).toBool(), true);
    }

    void followingTheSettingIsNotReported()
    {
        QWidget window;
        auto *s = new ToggleSwitch(&window);
        window.show();
        QSignalSpy switched(s, &ToggleSwitch::switched);
        s->showState(true);
        QVERIFY(s->isChecked());
        s->showState(false);
        QVERIFY(!s->isChecked());
        // showState in both directions emitted nothing.
        QCOMPARE(switched.size(), 0);
        s->setEnabled(false);
        QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
        // A click on the disabled switch leaves it unchecked and emits nothing.
        QVERIFY(!s->isChecked());
        QCOMPARE(switched.size(), 0);
    }
};

QTEST_MAIN(TestToggleSwitch)
#include "tst_toggle_switch.moc"
