/*
 * Drives OverlayDialog::ask from a coroutine and checks the single answer it produces. ask()
 * stores the awaited optional index and then sets done. A test can therefore start it without
 * awaiting, click in the dialog found among the window's children, and then wait for done. answers
 * covers buttons, backdrop, Escape and a tap on the card, and windowGoneAnswersNothing deletes the
 * window while the question is open.
 */
#include <QtTest>

#include "support/drain_events.h"
#include "support/run_task.h"
#include "widgets/overlay_dialog.h"
#include "widgets/theme.h"

#include <QPushButton>

// The in-window dialog answers exactly once: the index of the button
// pressed, or nothing when the backdrop is tapped, Escape is pressed or the
// window goes away; it stays inside the window.
class TestOverlayDialog : public QObject {
    Q_OBJECT

    struct Asked {
        // done tells "answered with nothing" apart from "not answered yet", which answer alone
        // cannot do.
        bool done = false;
        std::optional<int> answer;
    };
    static QCoro::Task<void> ask(QWidget *from, Asked *out)
    {
        const QString title = QStringLiteral("确认导入"), text = QStringLiteral("是否继续？");
        const QStringList buttons{QStringLiteral("取消"), QStringLiteral("导入")};
        // The QCoro task runs eagerly up to this await, so the dialog already exists when ask
        // returns to the test.
        out->answer = co_await OverlayDialog::ask(from, title, text, buttons);
        out->done = true;
    }
    // Returns the dialog among the window's children, or null once it has been removed.
    static OverlayDialog *shown(QWidget &window) { return window.findChild<OverlayDialog *>(); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Theme::apply(ThemeMode::light);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected"); // -1: no answer
        QTest::newRow("first button") << "button 0" << 0;
        QTest::newRow("last button") << "button 1" << 1;
        QTest::newRow("tap on the backdrop") << "outside" << -1;
        QTest::newRow("Escape") << "escape" << -1;
        QTest::newRow("tap on the card itself keeps it open, then a button") << "card" << 1;
    }
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        QWidget window;
        window.resize(800, 600);
        window.show();
        Asked asked;
        ask(&window, &asked);
        OverlayDialog *d = shown(window);
        QVERIFY(d);
        QCOMPARE(d->titleText(), QStringLiteral("确认导入"));
        QVERIFY(window.rect().contains(d->card()->geometry()));
        QVERIFY(d->card()->width() <= OverlayDialog::kMaxWidth);
        if (how.startsWith(QLatin1String("button")))
            QTest::mouseClick(d->buttons().at(how.back().digitValue()), Qt::LeftButton);
        else if (how == QLatin1String("outside"))
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(d, Qt::Key_Escape);
        else {
            // A click inside the card must not count as a backdrop tap. Events are drained so that
            // any such close would show up before done is checked.
            QTest::mouseClick(d->card(), Qt::LeftButton, {}, QPoint(10, 10));
            drainEvents();
            QVERIFY(!asked.done);
            QTest::mouseClick(d->buttons().at(1), Qt::LeftButton);
        }
        QTRY_VERIFY(asked.done);
        // value_or(-1) maps the empty answer onto the table's -1.
        QCOMPARE(asked.answer.value_or(-1), expected);
        QTRY_VERIFY(!shown(window));
    }

    void windowGoneAnswersNothing()
    {
        auto *window = new QWidget;
        window->resize(600, 400);
        window->show();
        Asked asked;
        ask(window, &asked);
        delete window;
        // asked is a stack local the coroutine still writes to, so the test waits for done before
        // returning.
        QTRY_VERIFY(asked.done);
        QVERIFY(!asked.answer);
    }
};

QTEST_MAIN(TestOverlayDialog)
#include "tst_overlay_dialog.moc"
