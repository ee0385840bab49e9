/*
 * Drives BottomSheet inside an 800×600 window that init makes fresh for each test and cleanup
 * deletes. Sheets opened through awaitSheet write their result into a shared optional. Tests poll
 * it with QTRY_ to check that it arrives after close, carries the value or an invalid QVariant,
 * and still arrives when the window is deleted. Geometry tests compare the panel's height and y
 * with the window. With heightFraction 0.67 the panel is 600 × 0.67 = 402 high at y 198. It is 640
 * wide on the 800-wide window and the full 500 once the window is 500 wide.
 */
#include <QtTest>

#include "support/drain_events.h"
#include "widgets/bottom_sheet.h"
#include "widgets/theme.h"

#include <optional>

namespace {
using Result = std::shared_ptr<std::optional<QVariant>>;

// The result lives on the heap: a sheet still open when a test function ends
// answers later, after that function's locals are gone.
Result awaitSheet(QWidget *from, QWidget *content, SheetOptions options)
{
    auto out = std::make_shared<std::optional<QVariant>>();
    // The coroutine lambda takes its values as parameters, not captures, so they are copied into
    // the coroutine frame and outlive the temporary lambda object.
    [](QWidget *from, QWidget *content, SheetOptions options, Result out) -> QCoro::Task<> {
        *out = co_await BottomSheet::exec(from, content, options);
    }(from, content, options, out);
    return out;
}
} // namespace

// The sheet's result must arrive exactly once for every way it can close,
// including the window going away, or the awaiting screen would hang.
class TestBottomSheet : public QObject {
    Q_OBJECT
private:
    // Becomes nullptr in windowGoneStillAnswers, so cleanup's delete then does nothing.
    QWidget *m_window = nullptr;

    // A drag by dy pixels on the screen; the panel moves under the pointer
    // meanwhile, so every point is placed from where the press was.
    static void drag(QWidget *panel, int dy)
    {
        // The press is 10 px below the panel's top edge; the halfway move gives the sheet a step
        // of motion before the final position.
        const QPoint start = panel->mapToGlobal(QPoint(panel->width() / 2, 10));
        QTest::mousePress(panel, Qt::LeftButton, {}, panel->mapFromGlobal(start));
        QTest::mouseMove(panel, panel->mapFromGlobal(start + QPoint(0, dy / 2)));
        QTest::mouseMove(panel, panel->mapFromGlobal(start + QPoint(0, dy)));
        QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->mapFromGlobal(start + QPoint(0, dy)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Theme::apply(ThemeMode::light);
    }
    void init()
    {
        m_window = new QWidget;
        m_window->resize(800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    // A sheet still open goes with the window, since the sheet's parent is the window.
    void cleanup() { delete m_window; }

    void heightFractionAndPlacement()
    {
        BottomSheet *sheet = BottomSheet::open(m_window, new QWidget, {0.67});
        QCOMPARE(sheet->parentWidget(), m_window);
        QCOMPARE(sheet->geometry(), m_window->rect());
        // QTRY_ because the panel slides in; it settles at 600 − 402 = 198.
        QTRY_COMPARE(sheet->panel()->y(), 600 - 402);
        QCOMPARE(sheet->panel()->height(), 402);
        QCOMPARE(sheet->panel()->width(), 640);
        m_window->resize(500, 1000);
        // 1000 × 0.67 = 670, while the width now fills the 500-wide window.
        QTRY_COMPARE(sheet->panel()->height(), 670);
        QCOMPARE(sheet->panel()->width(), 500);
    }

    void fitsItsContent_data()
    {
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<int>("panelHeight");
        // Content 100 gives a panel of 134, so the panel adds 34 around its content here; content
        // of 900 would exceed 402 and stops there.
        QTest::newRow("short content") << 100 << 100 + 34;
        QTest::newRow("tall content stops at the fraction") << 900 << 402;
    }
    void fitsItsContent()
    {
        QFETCH(int, contentHeight);
        QFETCH(int, panelHeight);
        auto *content = new QWidget;
        content->setFixedHeight(contentHeight);
        SheetOptions options;
        options.heightFraction = 0.67;
        options.fitContent = true;
        BottomSheet *sheet = BottomSheet::open(m_window, content, options);
        QTRY_COMPARE(sheet->panel()->y(), 600 - panelHeight);
        QCOMPARE(sheet->panel()->height(), panelHeight);
    }

    void contentClosesWithAResultLater()
    {
        auto *content = new QWidget;
        const Result result = awaitSheet(m_window, content, {});
        BottomSheet *sheet = BottomSheet::of(content);
        QVERIFY(sheet);
        QSignalSpy closed(sheet, &BottomSheet::closed);
        sheet->close(42);
        sheet->close(7);   // a second close changes nothing
        QVERIFY(!*result); // resumed on a later turn, never inside close()
        QTRY_VERIFY(result->has_value());
        QCOMPARE((*result)->toInt(), 42);
        // The signal fires once, even though close was called twice.
        QCOMPARE(closed.size(), 1);
    }

    void outsideTap_data()
    {
        QTest::addColumn<bool>("closeOnOutsideTap");
        QTest::newRow("closes") << true;
        QTest::newRow("stays") << false;
    }
    void outsideTap()
    {
        QFETCH(bool, closeOnOutsideTap);
        SheetOptions options;
        options.closeOnOutsideTap = closeOnOutsideTap;
        auto *content = new QWidget;
        const Result result = awaitSheet(m_window, content, options);
        QPointer<BottomSheet> sheet = BottomSheet::of(content);
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(20, 20)); // the dimmed area
        if (closeOnOutsideTap) {
            QTRY_VERIFY(result->has_value());
            // A tap outside gives an invalid QVariant rather than a value.
            QVERIFY(!(*result)->isValid());
            // After it closes, the sheet is deleted and the QPointer turns null.
            QTRY_VERIFY(!sheet);
        } else {
            // Draining lets any deferred close run before the test asserts that no result came.
            drainEvents();
            QVERIFY(!*result);
            QVERIFY(sheet && sheet->isVisible());
        }
    }

    void dragDown_data()
    {
        QTest::addColumn<bool>("dragToClose");
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("closes");
        QTest::newRow("far drag closes") << true << 200 << true;
        QTest::newRow("short drag springs back") << true << 40 << false;
        QTest::newRow("drag switched off") << false << 250 << false;
    }
    void dragDown()
    {
        QFETCH(bool, dragToClose);
        QFETCH(int, distance);
        QFETCH(bool, closes);
        SheetOptions options;
        options.heightFraction = 0.5;
        options.dragToClose = dragToClose;
        auto *content = new QWidget;
        const Result result = awaitSheet(m_window, content, options);
        QPointer<BottomSheet> sheet = BottomSheet::of(content);
        // 0.5 × 600 = 300.
        QTRY_COMPARE(sheet->panel()->y(), 300);
        drag(sheet->panel(), distance);
        if (closes) {
            QTRY_VERIFY(result->has_value());
            QVERIFY(!(*result)->isValid());
        } else {
            QVERIFY(sheet);
            // QCOMPARE, not QTRY_, so a short drag is back at 300 by the time the release is
            // handled.
            QCOMPARE(sheet->panel()->y(), 300);
            drainEvents();
            QVERIFY(!*result);
        }
    }

    // A resizable sheet follows the drag between its least and largest height,
    // rests where it is let go, and closes only when dragged well below the least.
    void resizableSheet_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("height"); // -1: closed
        // Start at 432. −200 asks for 632 and stops at 0.92 × 600 = 552. −60 gives 492 and 150
        // gives 282. 230 gives 202, below the least 240, and springs to 240. 300 gives 132 and
        // closes.
        QTest::newRow("up stops at the largest") << -200 << 552;
        QTest::newRow("up a little") << -60 << 492;
        QTest::newRow("down rests there") << 150 << 282;
        QTest::newRow("just below the least springs to it") << 230 << 240;
        QTest::newRow("far down closes") << 300 << -1;
    }
    void resizableSheet()
    {
        QFETCH(int, distance);
        QFETCH(int, height);
        SheetOptions options;
        options.heightFraction = 0.72;
        options.minFraction = 0.40;
        options.maxFraction = 0.92;
        auto *content = new QWidget;
        const Result result = awaitSheet(m_window, content, options);
        QPointer<BottomSheet> sheet = BottomSheet::of(content);
        // 0.72 × 600 = 432.
        QTRY_COMPARE(sheet->panel()->y(), 600 - 432);
        QCOMPARE(sheet->panel()->height(), 432);
        drag(sheet->panel(), distance);
        if (height < 0) {
            QTRY_VERIFY(result->has_value());
            return;
        }
        QVERIFY(sheet);
        QCOMPARE(sheet->panel()->height(), height);
        QCOMPARE(sheet->panel()->y(), 600 - height);
        QVERIFY(!*result);
    }

    // A sheet as tall as its content follows content that grows after it opened.
    void fitContentFollowsItsContent()
    {
        auto *content = new QWidget;
        content->setFixedHeight(100);
        SheetOptions options;
        options.heightFraction = 0.9;
        options.fitContent = true;
        BottomSheet *sheet = BottomSheet::open(m_window, content, options);
        QTRY_COMPARE(sheet->panel()->height(), 134);
        content->setFixedHeight(300);
        // 300 + 34 = 334, so the panel grows with its content up to the 0.9 × 600 = 540 cap.
        QTRY_COMPARE(sheet->panel()->height(), 334);
        QTRY_COMPARE(sheet->panel()->y(), 600 - 334);
    }

    void windowGoneStillAnswers()
    {
        const Result result = awaitSheet(m_window, new QWidget, {});
        delete m_window;
        // Nulled so that cleanup does not delete the window a second time.
        m_window = nullptr;
        QTRY_VERIFY(result->has_value());
        // Losing the window closes the sheet with an invalid QVariant, so the awaiting coroutine
        // still resumes.
        QVERIFY(!(*result)->isValid());
    }
};

QTEST_MAIN(TestBottomSheet)
#include "tst_bottom_sheet.moc"
