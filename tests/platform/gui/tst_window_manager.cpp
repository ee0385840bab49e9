/*
 * Drives WindowPlacement::centredPosition through a table of display layouts, and drives a
 * WindowManager wrapped around plain QWidgets. Each placement row gives the displays, which one is
 * primary, the cursor and the expected top-left corner for a 960x680 window. That corner is the
 * visible area's origin plus half the free space, rounded down. The manager tests check four
 * things: start options applied before the show callback, close interception while preventClose is
 * set, destroy ignoring that flag, and focus reporting. Each test builds its own window and
 * manager, so only the test-mode standard paths are shared between them.
 */
#include <QtTest>

#include "platform/gui/window/window_manager.h"
#include "platform/gui/window/window_placement.h"

// Centring follows the cursor's display with the exact arithmetic of the
// start options; the manager must hold the close button back while asked.
class TestWindowManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode sends QStandardPaths to throwaway locations, so anything saved or read there stays
    // away from the user's real files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void centredPosition_data()
    {
        QTest::addColumn<QList<DisplayInfo>>("displays");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("position");
        // Each display gives its full geometry first and its optional visible area second. Left's
        // visible height of 1040 gives y = (1040 - 680) / 2 = 180.
        const DisplayInfo left{{0, 0}, {1920, 1080}, QPoint(0, 0), QSize(1920, 1040)};
        const DisplayInfo right{{1920, 0}, {2560, 1440}, QPoint(1920, 0), QSize(2560, 1400)};
        const DisplayInfo bare{{1920, 0}, {1280, 1024}, std::nullopt, std::nullopt};
        const DisplayInfo odd{{0, 0}, {1921, 1081}, QPoint(0, 0), QSize(1921, 1081)};
        const DisplayInfo above{{0, -900}, {1600, 900}, QPoint(0, -900), QSize(1600, 900)};
        QTest::newRow("cursor on the primary") << QList{left, right} << 0 << QPoint(100, 100) << QPoint(480, 180);
        // Centred on the right display's visible area: x = 1920 + (2560 - 960) / 2 = 2720 and y =
        // (1400 - 680) / 2 = 360.
        QTest::newRow("cursor on the second")
            << QList{left, right} << 0 << QPoint(2000, 500) << QPoint(1920 + 800, 360);
        // The primary index is 1 here, so a cursor on no display falls back to the right display
        // and lands on its centre.
        QTest::newRow("cursor outside every display")
            << QList{left, right} << 1 << QPoint(-50, -50) << QPoint(1920 + 800, 360);
        // Left covers x from 0 to 1919, so x = 1920 lies only on the right display.
        QTest::newRow("right edge belongs to the next")
            << QList{left, right} << 0 << QPoint(1920, 10) << QPoint(2720, 360);
        // Without a visible area the display's origin is not used: (0, 0) and the full size.
        QTest::newRow("no visible area") << QList{left, bare} << 0 << QPoint(100, 100) << QPoint(480, 180);
        // (1921 - 960) / 2 = 480.5 and (1081 - 680) / 2 = 200.5 both drop to the lower integer.
        QTest::newRow("half pixel rounds down") << QList{odd} << 0 << QPoint(5, 5) << QPoint(480, 200);
        // y = -900 + (900 - 680) / 2 = -790, so negative origins carry straight through.
        QTest::newRow("display above the primary")
            << QList{left, above} << 0 << QPoint(10, -10) << QPoint(320, -900 + 110);
        // There is no clamping: (800 - 960) / 2 = -80 and (600 - 680) / 2 = -40 put the corner off
        // the display.
        QTest::newRow("window larger than the display")
            << QList{DisplayInfo{{0, 0}, {800, 600}, QPoint(0, 0), QSize(800, 600)}} << 0 << QPoint(1, 1)
            << QPoint(-80, -40);
    }
    void centredPosition()
    {
        QFETCH(QList<DisplayInfo>, displays);
        QFETCH(int, primary);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, position);
        // The primary column indexes the same list, so the fallback display is always one of the
        // given displays.
        QCOMPARE(WindowPlacement::centredPosition(displays, displays.at(primary), cursor, QSize(960, 680)), position);
    }

    void startOptionsRestoreAndSize()
    {
        QWidget window;
        // Starting maximised shows that the start options restore the window before they set its
        // size.
        window.showMaximized();
        WindowManager wm(&window);
        bool ready = false;
        // ready is checked right after this call with no waiting, so the callback must already
        // have run when waitUntilReadyToShow returns.
        wm.waitUntilReadyToShow(WindowOptions{}, [&] {
            ready = true;
            wm.show();
            wm.focus();
        });
        QVERIFY(ready);
        QVERIFY(!window.isMaximized());
        QCOMPARE(window.size(), QSize(960, 680));
        QCOMPARE(window.minimumSize(), QSize(480, 560));
        QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!window.windowFlags().testFlag(Qt::Tool));
        // Asking for 100x100 yields 480x560, so the minimum is enforced and not just stored.
        window.resize(100, 100);
        QCOMPARE(window.size(), QSize(480, 560));
        QVERIFY(wm.isVisible());
    }

    void closeInterception()
    {
        QWidget window;
        WindowManager wm(&window);
        window.show();
        QSignalSpy requested(&wm, &WindowManager::closeRequested);
        wm.setPreventClose(true);
        // While prevented, close() reports refusal, emits closeRequested exactly once and leaves
        // the window shown.
        QVERIFY(!window.close());
        QCOMPARE(requested.size(), 1);
        QVERIFY(window.isVisible());

        wm.setPreventClose(false);
        QVERIFY(window.close());
        // The count stays at 1, because a permitted close emits no request.
        QCOMPARE(requested.size(), 1);
        QVERIFY(!window.isVisible());
    }

    void destroyEndsEvenWhilePrevented()
    {
        QPointer<QWidget> window = new QWidget;
        WindowManager wm(window);
        window->show();
        wm.setPreventClose(true);
        QSignalSpy requested(&wm, &WindowManager::closeRequested);
        // destroy goes ahead despite the prevent flag and emits no closeRequested.
        wm.destroy();
        QCOMPARE(requested.size(), 0);
        // QTRY_VERIFY runs the event loop, so the widget may be deleted after destroy() returns;
        // the QPointer reads null once it is.
        QTRY_VERIFY(!window);
        wm.show(); // harmless once gone
        QVERIFY(!wm.isVisible());
    }

    void focusEvents()
    {
        QWidget window;
        WindowManager wm(&window);
        QSignalSpy focused(&wm, &WindowManager::focused);
        wm.show();
        wm.focus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // At least one, since activation may report focus more than once.
        QTRY_VERIFY(focused.size() >= 1);
        QVERIFY(wm.isFocused());
        wm.hide();
        QVERIFY(!wm.isVisible());
    }
};

QTEST_MAIN(TestWindowManager)
#include "tst_window_manager.moc"
