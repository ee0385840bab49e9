// Start-up waits for the window's first frame, and for nothing when there is
// no window to paint.

#include "platform/gui/window/first_frame.h"
#include "support/drain_events.h"
#include "support/run_task.h"

#include <QExposeEvent>
#include <QWindow>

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

// Plays an X server: every exposure of the window comes twice (the second
// one in the same turn, before anything queued by the first has run).
class DoubleExpose : public QObject {
public:
    explicit DoubleExpose(QWindow *window) : m_window(window) { window->installEventFilter(this); }
    int exposures = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && !m_inside) {
            ++exposures;
            m_inside = true;
            QExposeEvent again(QRegion(QRect(QPoint(), m_window->size())));
            QCoreApplication::sendEvent(m_window, &again);
            m_inside = false;
        }
        return false;
    }

private:
    QWindow *m_window;
    bool m_inside = false;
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

    // An X server exposes a new window more than once: the wait resumes once,
    // and what the later exposures leave queued never reaches the finished
    // wait (under the sanitizers a freed awaiter would be resumed).
    void exposedTwiceResumesOnce()
    {
        CountingWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(!window.windowHandle()->isExposed());
        DoubleExpose doubled(window.windowHandle());
        int resumed = 0;
        auto waiter = [](QWidget *window, int &resumed) -> QCoro::Task<void> {
            co_await firstFrameOf(window, kCap);
            ++resumed;
        };
        runTask(waiter(&window, resumed), 5000);
        QCOMPARE(resumed, 1);
        QVERIFY(doubled.exposures >= 1);
        // More exposures after the wait ended, and whatever they queue.
        window.hide();
        window.show();
        QTRY_VERIFY(window.windowHandle()->isExposed());
        drainEvents();
        QCOMPARE(resumed, 1);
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
