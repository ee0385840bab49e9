// The chat bubble: first place, vertical drags clamped to the window, taps.

#include "widgets/crisp_bubble.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTest>

class TestCrispBubble : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void placeDragAndTap()
    {
        QWidget parent;
        parent.resize(480, 600);
        auto *bubble = new _CrispBubble(&parent);
        int taps = 0;
        bubble->onTap = [&] { ++taps; };
        parent.show();
        bubble->place();
        QCOMPARE(bubble->top(), std::optional<int>(600 - 160));
        QCOMPARE(bubble->geometry().right() + 1, 480 - _CrispBubble::kRightMargin + 4);

        const QPoint c = bubble->rect().center();
        QTest::mouseClick(bubble, Qt::LeftButton, {}, c);
        QCOMPARE(taps, 1);

        // Far above the top edge: stops at the top; no tap.
        QTest::mousePress(bubble, Qt::LeftButton, {}, c);
        QMouseEvent up(QEvent::MouseMove, QPointF(c), bubble->mapToGlobal(QPointF(c.x() + 40, c.y() - 2000)),
                       Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bubble, &up);
        QVERIFY(bubble->dragging());
        QCOMPARE(bubble->top(), std::optional<int>(0));
        QTest::mouseRelease(bubble, Qt::LeftButton, {}, c);
        QVERIFY(!bubble->dragging());
        QCOMPARE(taps, 1);

        // Far below: stops 72 above the bottom.
        QTest::mousePress(bubble, Qt::LeftButton, {}, c);
        QMouseEvent down(QEvent::MouseMove, QPointF(c), bubble->mapToGlobal(QPointF(c.x(), c.y() + 5000)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(bubble, &down);
        QCOMPARE(bubble->top(), std::optional<int>(600 - 72));
        QTest::mouseRelease(bubble, Qt::LeftButton, {}, c);

        // A smaller window clamps the kept place again.
        parent.resize(480, 400);
        QCOMPARE(bubble->geometry().top() + 4, 400 - 72);
    }
};

QTEST_MAIN(TestCrispBubble)
#include "tst_crisp_bubble.moc"
