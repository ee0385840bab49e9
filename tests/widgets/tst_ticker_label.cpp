/*
 * Drives TickerLabel through showText and checks its size and its painting. fits() is the
 * yardstick: the label must be wide enough for the text itself and for all its digits set at the
 * widest digit's width, plus margins, and at least one line high. fitsWhatChanged shows that a
 * text of the same shape keeps the old size, while a longer number, a bigger font set directly or
 * by style sheet, or wider margins make it grow. underADialog places the label relative to an
 * OverlayDialog's card, counts paints after a text change, and then requires a paint once the
 * dialog closes.
 */
#include <QtTest>

#include <QVBoxLayout>

#include "widgets/overlay_dialog.h"
#include "widgets/ticker_label.h"

#include "support/drain_events.h"
#include "support/gui_paint_counter.h"

// A ticking label keeps one size for texts of one shape, measured once, and
// still fits again when the shape, the font or the margins change; wholly
// under a dialog's opaque card a new text costs no repaint, and it shows
// once the dialog goes.
class TestTickerLabel : public QObject {
    Q_OBJECT

    // The size a plain label of that font and margins wants for `text` with
    // every digit at the widest digit's width, at least.
    static bool fits(const TickerLabel &l, const QString &text)
    {
        const QFontMetrics fm(l.font());
        int widest = 0;
        // Takes the widest of the ten digits, so a size based on it holds any digits of that
        // count. For example, if '0' is 9 px and '1' is 6 px, 9 is used.
        for (char d = '0'; d <= '9'; ++d)
            widest = std::max(widest, fm.horizontalAdvance(QLatin1Char(d)));
        int digits = 0;
        for (QChar c : text)
            digits += c.isDigit();
        const QMargins m = l.contentsMargins();
        // Three conditions: width for the actual text, width for every digit at the widest digit's
        // width, and height for one line. Margins are added on each axis.
        return l.width() >= fm.horizontalAdvance(text) + m.left() + m.right() &&
               l.width() >= widest * digits + m.left() + m.right() && l.height() >= fm.height() + m.top() + m.bottom();
    }

private Q_SLOTS:
    void fitsWhatChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("grows");
        QTest::newRow("same shape") << QString() << false;
        QTest::newRow("one more digit") << QStringLiteral("digit") << true;
        QTest::newRow("a larger font") << QStringLiteral("font") << true;
        QTest::newRow("a larger font from the style sheet") << QStringLiteral("sheet") << true;
        QTest::newRow("wider margins") << QStringLiteral("margins") << true;
    }
    void fitsWhatChanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, grows);
        QWidget window;
        auto *label = new TickerLabel(&window);
        window.show();
        label->showText(QStringLiteral("已连接 00:00:01"));
        // The size after the first text; every row compares the size after the second text against
        // it.
        const QSize before = label->size();
        QVERIFY(fits(*label, label->text()));
        QString next = QStringLiteral("已连接 00:00:02");
        if (change == QLatin1String("digit")) {
            // An extra digit in the hours gives the text a new shape, so the label must grow.
            next = QStringLiteral("已连接 100:00:02");
        } else if (change == QLatin1String("font")) {
            QFont f = label->font();
            f.setPixelSize(40);
            label->setFont(f);
        } else if (change == QLatin1String("sheet")) {
            // A font change through a style sheet must be noticed as well as one through setFont.
            label->setStyleSheet(QStringLiteral("font-size: 40px;"));
        } else if (change == QLatin1String("margins")) {
            label->setContentsMargins(20, 0, 20, 0);
        }
        label->showText(next);
        // Lets the style sheet, font and margin changes reach the label before its size is read.
        drainEvents();
        QCOMPARE(label->text(), next);
        // The size changes exactly when grows is true. Going from ...:01 to ...:02 keeps the size,
        // so a ticking clock does not re-lay itself out every second.
        QCOMPARE(label->size() != before, grows);
        QVERIFY2(fits(*label, next), qPrintable(QStringLiteral("%1x%2").arg(label->width()).arg(label->height())));
    }

    void underADialog_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("repainted");
        QTest::newRow("under the card") << QStringLiteral("card") << QStringLiteral("inside") << false;
        QTest::newRow("across the card's rounded corner") << QStringLiteral("card") << QStringLiteral("corner") << true;
        QTest::newRow("beside the card, under the barrier")
            << QStringLiteral("card") << QStringLiteral("beside") << true;
        QTest::newRow("under content over the still backdrop")
            << QStringLiteral("backdrop") << QStringLiteral("inside") << false;
        QTest::newRow("under content that paints its own card")
            << QStringLiteral("own") << QStringLiteral("inside") << true;
    }
    void underADialog()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, where);
        QFETCH(bool, repainted);
        QWidget window;
        window.resize(800, 600);
        auto *page = new QWidget(&window);
        // The page is sized to the window so the label can be moved anywhere over it.
        page->resize(window.size());
        auto *label = new TickerLabel(page);
        label->showText(QStringLiteral("已连接 00:00:01"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *content = new QWidget;
        (new QVBoxLayout(content))->addSpacing(200);
        OverlayOptions options;
        if (dialog != QLatin1String("card")) {
            // Without the card, the overlay uses a blurred backdrop. contentOverBackdrop chooses
            // between content over the still backdrop and content that paints its own card.
            options.card = false;
            options.blurSigma = 8;
            options.contentOverBackdrop = dialog == QLatin1String("backdrop");
        }
        OverlayDialog *overlay = OverlayDialog::open(page, content, options);
        // The card's rectangle in window coordinates. The page sits at the window's origin, so the
        // label's moves in page coordinates use the same numbers.
        const QRect card(overlay->card()->mapTo(&window, QPoint(0, 0)), overlay->card()->size());
        if (where == QLatin1String("inside"))
            label->move(card.center() - QPoint(label->width() / 2, label->height() / 2));
        else if (where == QLatin1String("corner"))
            label->move(card.topLeft() + QPoint(2, 2));
        else
            label->move(card.right() + 10, card.top());
        // Lets the moves and the overlay settle before counting, so only paints caused by the new
        // text are counted.
        drainEvents();
        PaintCounter paints(label);
        label->showText(QStringLiteral("已连接 00:00:02"));
        drainEvents();
        QCOMPARE(label->text(), QStringLiteral("已连接 00:00:02"));
        // A repaint is expected only where part of the label can show: across the card's rounded
        // corner, beside the card, or under content that paints its own card.
        QCOMPARE(paints.count > 0, repainted);
        // The dialog goes: the label is painted, with its text of now.
        label->showText(QStringLiteral("已连接 00:00:03"));
        // The text changes while still covered, then the dialog closes. The counter is reset
        // before the events run, so the paints counted come from the label being uncovered, and
        // the label must hold the latest text.
        overlay->close();
        paints.count = 0;
        drainEvents();
        QVERIFY(paints.count > 0);
        QCOMPARE(label->text(), QStringLiteral("已连接 00:00:03"));
    }
};

QTEST_MAIN(TestTickerLabel)
#include "tst_ticker_label.moc"
