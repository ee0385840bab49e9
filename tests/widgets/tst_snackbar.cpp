/*
 * Exercises the window-wide notification bar through its static entry points. show and
 * showWithAction post a message against any widget, and of() finds the bar that lives on that
 * widget's window. Each test reads the bar's state back: current text, kind, duration, queue
 * length and buttons. The tests check that the bar is parented to the window rather than the
 * calling page, and that timed messages run one after another with finished emitted for each. They
 * also check that action messages have no time-out and give way at once to a newer message, and
 * that colours follow the theme applied in initTestCase.
 */
#include <QtTest>

#include "widgets/snackbar.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPushButton>

// The notification belongs to the window: it must survive the page that
// raised it, keep its turn order and last as long as asked.
class TestSnackbar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so any file written under the
        // standard paths lands there instead of the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        // The light theme is applied once before any test, so colours_data can already read its
        // scheme when it builds its rows.
        Theme::apply(ThemeMode::light);
    }

    void outlivesThePageThatRaisedIt()
    {
        QWidget window;
        window.resize(800, 600);
        auto *page = new QWidget(&window);
        window.show();
        // The page is deleted right after showing. The bar must already belong to the window, or
        // it would go with the page and of(&window) would find nothing.
        Snackbar::show(page, QStringLiteral("签到成功"));
        delete page;
        Snackbar *bar = Snackbar::of(&window);
        QVERIFY(bar);
        QCOMPARE(bar->parentWidget(), &window);
        QVERIFY(bar->isShowing());
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->currentText(), QStringLiteral("签到成功"));
        // No duration was given, so the default applies; the next line pins that default at four
        // seconds.
        QCOMPARE(bar->currentDurationMs(), Snackbar::kDefaultDurationMs);
        QCOMPARE(Snackbar::kDefaultDurationMs, 4000);
        // Floating at the bottom, inside the window.
        QVERIFY(bar->geometry().bottom() < window.height());
        // Together with the check above, the bar's bottom edge with an 800x600 window must lie in
        // 561..599: inside the window and within 40 pixels of its bottom.
        QVERIFY(bar->geometry().bottom() > window.height() - 40);
        // The width is capped at 560 even though the window is 800 wide.
        QVERIFY(bar->width() <= 560);
    }

    void queuedInTurnForTheirDuration()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        // Two 80 ms messages: the second waits in the queue while the first shows, so queuedCount
        // is 1.
        Snackbar::show(&window, QStringLiteral("one"), SnackKind::plain, 80);
        Snackbar::show(&window, QStringLiteral("two"), SnackKind::plain, 80);
        Snackbar *bar = Snackbar::of(&window);
        // The spy is made after both shows, so it counts only messages that end from here on.
        QSignalSpy finished(bar, &Snackbar::finished);
        QCOMPARE(bar->currentText(), QStringLiteral("one"));
        QCOMPARE(bar->queuedCount(), 1);
        // By the time "two" is current, "one" must have finished exactly once.
        QTRY_COMPARE(bar->currentText(), QStringLiteral("two"));
        QCOMPARE(finished.size(), 1);
        // Once the last queued message ends, the bar is no longer showing and is hidden. The
        // second finished signal carries the text of the message that ended.
        QTRY_VERIFY(!bar->isShowing());
        QVERIFY(!bar->isVisible());
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("two"));
    }

    void colours_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("background");
        QTest::newRow("plain") << int(SnackKind::plain) << Theme::scheme().inverseSurface.name();
        QTest::newRow("error") << int(SnackKind::error) << Theme::scheme().error.name();
        QTest::newRow("success") << int(SnackKind::success) << StatusColors::green().name();
    }
    void colours()
    {
        QFETCH(int, kind);
        QFETCH(QString, background);
        // The window is never shown, so only state and style sheet are checked, not painting.
        QWidget window;
        window.resize(400, 300);
        Snackbar::show(&window, QStringLiteral("x"), SnackKind(kind), 2000);
        Snackbar *bar = Snackbar::of(&window);
        QCOMPARE(bar->currentKind(), SnackKind(kind));
        // The kind picks the background: plain uses the scheme's inverseSurface, error the
        // scheme's error colour, success the status green. Each is matched as its name() string
        // inside the bar's style sheet.
        QVERIFY2(bar->styleSheet().contains("background-color: " + background), qPrintable(bar->styleSheet()));
        QCOMPARE(bar->currentDurationMs(), 2000);
    }

    // A notification with an action stays until it is used or closed, and
    // the action runs exactly once.
    void actionStaysUntilUsedOrClosed_data()
    {
        QTest::addColumn<bool>("useAction");
        QTest::newRow("action used") << true;
        QTest::newRow("closed") << false;
    }
    void actionStaysUntilUsedOrClosed()
    {
        QFETCH(bool, useAction);
        QWidget window;
        window.resize(600, 400);
        window.show();
        int ran = 0;
        // showWithAction takes no duration. The bar reports 0 for it, meaning no time-out, and
        // shows both the action button and the close button.
        Snackbar::showWithAction(&window, QStringLiteral("规则已备份"), QStringLiteral("复制路径"), [&ran] { ++ran; });
        Snackbar *bar = Snackbar::of(&window);
        QSignalSpy finished(bar, &Snackbar::finished);
        QVERIFY(bar->actionButton()->isVisible());
        QCOMPARE(bar->actionButton()->text(), QStringLiteral("复制路径"));
        QVERIFY(bar->closeButton()->isVisible());
        QCOMPARE(bar->closeButton()->accessibleName(), QStringLiteral("关闭"));
        QCOMPARE(bar->currentDurationMs(), 0);
        // Either click ends the message at once, checked synchronously with no polling; only the
        // action click runs the callback.
        QTest::mouseClick(useAction ? bar->actionButton() : bar->closeButton(), Qt::LeftButton);
        QCOMPARE(ran, useAction ? 1 : 0);
        QVERIFY(!bar->isShowing());
        QCOMPARE(finished.size(), 1);
        // A plain notification afterwards carries neither button.
        Snackbar::show(&window, QStringLiteral("next"), SnackKind::plain, 60);
        // A later plain message hides both buttons left over from the action message. Ending it on
        // its 60 ms timer does not run the old action again.
        QVERIFY(!bar->actionButton()->isVisible());
        QVERIFY(!bar->closeButton()->isVisible());
        QTRY_VERIFY(!bar->isShowing());
        QCOMPARE(ran, useAction ? 1 : 0);
    }

    // Nothing waits behind a notification without a time-out: the newer one
    // shows at once, whether the one without a time-out is up or still queued
    // behind a timed one.
    void newerOneIsShownAtOnce_data()
    {
        QTest::addColumn<bool>("actionShownFirst");
        QTest::newRow("action up") << true;
        QTest::newRow("action queued") << false;
    }
    void newerOneIsShownAtOnce()
    {
        QFETCH(bool, actionShownFirst);
        QWidget window;
        window.resize(600, 400);
        window.show();
        // In the queued case a 60 ms timed message is up first, so the action message waits behind
        // it.
        if (!actionShownFirst)
            Snackbar::show(&window, QStringLiteral("已复制到剪贴板"), SnackKind::plain, 60);
        int ran = 0;
        Snackbar::showWithAction(&window, QStringLiteral("规则已备份"), QStringLiteral("复制路径"), [&ran] { ++ran; });
        Snackbar *bar = Snackbar::of(&window);
        // An error message with the default duration; it must not wait behind the message without
        // a time-out.
        Snackbar::show(&window, QStringLiteral("导入失败：读取文件失败"), SnackKind::error);
        if (!actionShownFirst) {
            QCOMPARE(bar->currentText(), QStringLiteral("已复制到剪贴板"));
            // Queued case: the timed message ends on its own, and the next text to become current
            // is the error's, not the action message's.
            QTRY_COMPARE(bar->currentText(), QStringLiteral("导入失败：读取文件失败"));
        }
        QCOMPARE(bar->currentText(), QStringLiteral("导入失败：读取文件失败"));
        QCOMPARE(bar->currentKind(), SnackKind::error);
        // The queue is empty afterwards, so the action message is neither current nor waiting, and
        // its callback never ran.
        QCOMPARE(bar->queuedCount(), 0);
        QVERIFY(!bar->actionButton()->isVisible());
        QCOMPARE(ran, 0);
    }

    // Outside text (a panel message quoted in a failure) reads literally.
    void textIsPlain()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        Snackbar::show(&window, QStringLiteral("购买失败：<b>x</b><img src=\"a.png\">"), SnackKind::error);
        auto *label = Snackbar::of(&window)->findChild<QLabel *>();
        QVERIFY(label);
        // Markup and an image tag in the text must not be rendered: the label's format is
        // PlainText and its text is the input unchanged.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("购买失败：<b>x</b><img src=\"a.png\">"));
    }
};

QTEST_MAIN(TestSnackbar)
#include "tst_snackbar.moc"
