// Start-up waits for the window's first frame, and for nothing when there is
// no window to paint.

#include "platform/gui/window/first_frame.h"
#include "support/run_task.h"

#include <QPainter>
#include <QWidget>
#include <QtTest>

namespace {
class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

// Longer than any test may take: resolving at all shows it did not wait for it.
constexpr std::chrono::milliseconds kCap = std::chrono::minutes(10);
} // namespace

class TstFirstFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resumesAfterTheFirstPaint()
    {
        CountingWidget window;
        window.resize(200, 100);
        window.show();
        QCOMPARE(window.paints, 0);
        runTask(firstFrameOf(&window, kCap), 5000);
        QVERIFY(window.windowHandle()->isExposed());
        QVERIFY(window.paints >= 1);
    }

    void alreadyOnTheScreen()
    {
        CountingWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        runTask(firstFrameOf(&window, kCap), 5000);
    }

    void notShown()
    {
        CountingWidget window;
        runTask(firstFrameOf(&window, kCap), 5000);
        QCOMPARE(window.paints, 0);
        runTask(firstFrameOf(nullptr, kCap), 5000);
    }
};

QTEST_MAIN(TstFirstFrame)
#include "tst_first_frame.moc"
