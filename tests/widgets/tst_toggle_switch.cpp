#include <QtTest>

#include "widgets/toggle_switch.h"

// A tap toggles the switch and tells its owner (clicked); setting it from
// code moves it without telling; a disabled switch ignores taps.
class TestToggleSwitch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void tapsAndCode()
    {
        QWidget window;
        auto *s = new ToggleSwitch(&window);
        window.show();
        QSignalSpy clicked(s, &ToggleSwitch::clicked);
        QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
        QVERIFY(s->isChecked());
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toBool(), true);
        s->setChecked(false);
        QVERIFY(!s->isChecked());
        QCOMPARE(clicked.size(), 1);
        s->setEnabled(false);
        QTest::mouseClick(s, Qt::LeftButton, {}, s->rect().center());
        QVERIFY(!s->isChecked());
        QCOMPARE(clicked.size(), 1);
    }
};

QTEST_MAIN(TestToggleSwitch)
#include "tst_toggle_switch.moc"
