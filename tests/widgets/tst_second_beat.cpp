#include <QtTest>

#include "widgets/second_beat.h"

#include "support/drain_events.h"

// The once-a-second beat of what ticks on a screen: it takes a timer only
// while its widget is on the screen (not when the widget, a page above it or
// the window is hidden, nor while the window is minimised), falls on the
// origin's whole seconds, and once shown again delivers the beats it missed.
class TestSecondBeat : public QObject {
    Q_OBJECT

    // A window with a page holding the beat's widget.
    struct Screen {
        QWidget window;
        QWidget *page = new QWidget(&window);
        QWidget *widget = new QWidget(page);
        qint64 now = 1'000'000'000'000;
        SecondBeat beat{widget, [this] { return now; }};
        QList<qint64> beats;
        Screen()
        {
            QObject::connect(&beat, &SecondBeat::beat, &window, [this](qint64 at) { beats << at; });
            window.resize(200, 100);
            window.show();
        }
    };

private Q_SLOTS:
    void runsOnlyWhileShown_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("its widget hidden") << QStringLiteral("widget");
        QTest::newRow("its page hidden") << QStringLiteral("page");
        QTest::newRow("the window hidden to the tray") << QStringLiteral("window");
        QTest::newRow("the window minimised") << QStringLiteral("minimised");
    }
    void runsOnlyWhileShown()
    {
        QFETCH(QString, how);
        Screen s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QVERIFY(s.beat.running());
        if (how == QLatin1String("widget"))
            s.widget->hide();
        else if (how == QLatin1String("page"))
            s.page->hide();
        else if (how == QLatin1String("window"))
            s.window.hide();
        else
            s.window.setWindowState(Qt::WindowMinimized);
        drainEvents();
        QVERIFY(!s.beat.running());
        s.widget->show();
        s.page->show();
        s.window.setWindowState(Qt::WindowNoState);
        s.window.show();
        drainEvents();
        QVERIFY(s.beat.running());
    }

    // A widget never shown takes no timer either; shown, it beats.
    void startsWhenFirstShown()
    {
        QWidget widget;
        SecondBeat beat(&widget);
        QVERIFY(!beat.running());
        QSignalSpy beats(&beat, &SecondBeat::beat);
        widget.show();
        QVERIFY(beat.running());
        QVERIFY(beats.wait(2000));
    }

    // Beats fall on the origin's whole seconds, just after them, never before.
    void fallOnTheOriginsSeconds()
    {
        QWidget widget;
        SecondBeat beat(&widget);
        const qint64 origin = QDateTime::currentMSecsSinceEpoch() - 1234;
        beat.setOrigin(origin);
        widget.show();
        qint64 deliveredAt = 0;
        QSignalSpy beats(&beat, &SecondBeat::beat);
        connect(&beat, &SecondBeat::beat, &widget, [&] { deliveredAt = QDateTime::currentMSecsSinceEpoch(); });
        QVERIFY(beats.wait(2000));
        const qint64 at = beats.first().first().toLongLong();
        QCOMPARE((at - origin) % 1000, qint64(SecondBeat::kLateMs));
        QVERIFY2(deliveredAt >= at, qPrintable(QStringLiteral("%1 before %2").arg(deliveredAt).arg(at)));
        QVERIFY2(deliveredAt - at < 500, qPrintable(QString::number(deliveredAt - at)));
    }

    // Shown again after a pause, the beats that fell meanwhile come first,
    // each with its own time; after a long pause only the latest ones.
    void catchesUpAfterAPause_data()
    {
        QTest::addColumn<qint64>("pauseMs");
        QTest::addColumn<int>("missed");
        QTest::newRow("under a second") << qint64(700) << 0;
        QTest::newRow("three and a half seconds") << qint64(3500) << 3;
        QTest::newRow("an hour") << qint64(3600 * 1000) << SecondBeat::kMaxCatchUp;
    }
    void catchesUpAfterAPause()
    {
        QFETCH(qint64, pauseMs);
        QFETCH(int, missed);
        Screen s;
        const qint64 origin = s.now;
        s.beat.setOrigin(origin);
        // Hidden just after a beat fell.
        s.now = origin + 2000 + SecondBeat::kLateMs;
        s.widget->hide();
        s.now += pauseMs;
        s.widget->show();
        QCOMPARE(s.beats.size(), missed);
        const qint64 latest = origin + SecondBeat::kLateMs + (s.now - origin - SecondBeat::kLateMs) / 1000 * 1000;
        for (int i = 0; i < missed; ++i)
            QCOMPARE(s.beats.at(i), latest - (missed - 1 - i) * 1000);
        QVERIFY(s.beat.running());
    }
};

QTEST_MAIN(TestSecondBeat)
#include "tst_second_beat.moc"
