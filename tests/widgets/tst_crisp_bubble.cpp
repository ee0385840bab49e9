// The chat bubble: first place, vertical drags clamped to the window, taps.

#include "widgets/bottom_sheet.h"
#include "widgets/contrast.h"
#include "widgets/crisp_bubble.h"
#include "widgets/overlay_dialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

namespace {

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 && qAbs(a.blue() - b.blue()) <= 6;
}

} // namespace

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

    // Under a sheet or a dialog the bubble is dimmed with everything else,
    // also once it has painted itself again there (its fade, a hover), and
    // a tap on it is the barrier's. What the screen shows counts, not a
    // fresh rendering of the widgets.
    void staysBeneathModalLayers_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("bottom sheet") << false;
        QTest::newRow("centred dialog") << true;
    }
    void staysBeneathModalLayers()
    {
        QFETCH(bool, dialog);
        QWidget window;
        window.resize(480, 600);
        auto *shell = new QWidget(&window);
        shell->setGeometry(window.rect());
        shell->setAutoFillBackground(true);
        auto *bubble = new _CrispBubble(shell);
        int taps = 0;
        bubble->onTap = [&] { ++taps; };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bubble->place();
        // Inside the circle, below the headset.
        const QPoint probe = bubble->mapTo(&window, bubble->rect().center() + QPoint(0, 18));
        auto shown = [&] {
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            return screen.pixelColor(probe * screen.devicePixelRatio());
        };
        const QColor blue(0x15, 0x65, 0xC0);
        QTRY_VERIFY2(near(shown(), blue), qPrintable(shown().name()));

        auto *content = new QWidget;
        content->setFixedHeight(40);
        ModalLayer *layer = nullptr;
        QColor barrier;
        if (dialog) {
            layer = OverlayDialog::open(shell, content);
            barrier = OverlayOptions{}.barrier;
        } else {
            SheetOptions options;
            options.heightFraction = 0.1; // the sheet's panel stays below the bubble
            layer = BottomSheet::open(shell, content, options);
            barrier = QColor(0, 0, 0, 138);
        }
        const QColor dimmed = Contrast::over(barrier, blue);
        QTRY_VERIFY2(near(shown(), dimmed), qPrintable(shown().name()));
        // The bubble paints itself again beneath the layer.
        bubble->update();
        QTRY_VERIFY2(near(shown(), dimmed), qPrintable(shown().name()));
        // A tap there is the barrier's: it closes the layer, the chat stays shut.
        QCOMPARE(window.childAt(probe), layer);
        QTest::mouseClick(layer, Qt::LeftButton, {}, layer->mapFrom(&window, probe));
        QTRY_VERIFY2(near(shown(), blue), qPrintable(shown().name()));
        QCOMPARE(taps, 0);
    }
};

QTEST_MAIN(TestCrispBubble)
#include "tst_crisp_bubble.moc"
#include "widgets/contrast.h"
