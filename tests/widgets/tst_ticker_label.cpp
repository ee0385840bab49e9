#include <QtTest>

#include "widgets/ticker_label.h"

#include "support/drain_events.h"

// A ticking label keeps one size for texts of one shape, measured once, and
// still fits again when the shape, the font or the margins change.
class TestTickerLabel : public QObject {
    Q_OBJECT

    // The size a plain label of that font and margins wants for `text` with
    // every digit at the widest digit's width, at least.
    static bool fits(const TickerLabel &l, const QString &text)
    {
        const QFontMetrics fm(l.font());
        int widest = 0;
        for (char d = '0'; d <= '9'; ++d)
            widest = std::max(widest, fm.horizontalAdvance(QLatin1Char(d)));
        int digits = 0;
        for (QChar c : text)
            digits += c.isDigit();
        const QMargins m = l.contentsMargins();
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
        const QSize before = label->size();
        QVERIFY(fits(*label, label->text()));
        QString next = QStringLiteral("已连接 00:00:02");
        if (change == QLatin1String("digit")) {
            next = QStringLiteral("已连接 100:00:02");
        } else if (change == QLatin1String("font")) {
            QFont f = label->font();
            f.setPixelSize(40);
            label->setFont(f);
        } else if (change == QLatin1String("sheet")) {
            label->setStyleSheet(QStringLiteral("font-size: 40px;"));
        } else if (change == QLatin1String("margins")) {
            label->setContentsMargins(20, 0, 20, 0);
        }
        label->showText(next);
        drainEvents();
        QCOMPARE(label->text(), next);
        QCOMPARE(label->size() != before, grows);
        QVERIFY2(fits(*label, next), qPrintable(QStringLiteral("%1x%2").arg(label->width()).arg(label->height())));
    }
};

QTEST_MAIN(TestTickerLabel)
#include "tst_ticker_label.moc"
