#include <QtTest>

#include "pages/home/speed_chart.h"
#include "support/drain_events.h"
#include "support/gui_paint_counter.h"
#include "widgets/second_beat.h"
#include "widgets/status_colors.h"

#include <QImage>
#include <QPainter>

// The chart's geometry: where samples land, the Catmull-Rom control points,
// what is drawn for one sample and for all-zero samples, and the 40-sample
// window; when it samples and when it repaints.
class TestSpeedChart : public QObject {
    Q_OBJECT

    static QImage render(const QList<SpeedSample> &samples, QSize size = {200, 62})
    {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        _SpeedPainter(samples).paint(p, QSizeF(size));
        return img;
    }
    static bool blank(const QImage &img)
    {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(255, 255, 255))
                    return false;
        return true;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void points()
    {
        const QList<SpeedSample> s = {{0, 50}, {100, 0}, {50, 25}};
        const QSizeF size(200, 100);
        const auto down = _SpeedPainter::points(s, size, true);
        QCOMPARE(down.size(), 3);
        QCOMPARE(down[0], QPointF(0, 92));   // a zero sample at 92 % of the height
        QCOMPARE(down[1], QPointF(100, 12)); // the peak at 12 % from the top
        QCOMPARE(down[2], QPointF(200, 52));
        const auto up = _SpeedPainter::points(s, size, false);
        QCOMPARE(up[0], QPointF(0, 52)); // the shared maximum scales both curves
        QVERIFY(_SpeedPainter::points({{5, 5}}, size, true).isEmpty());
        QVERIFY(_SpeedPainter::points({{0, 0}, {0, 0}}, size, true).isEmpty());
    }

    void catmullRom()
    {
        const QList<QPointF> pts = {{0, 0}, {6, 6}, {12, 0}};
        const QPainterPath path = _SpeedPainter::_catmullRomPath(pts);
        // moveTo + two cubics of three elements each.
        QCOMPARE(path.elementCount(), 7);
        QCOMPARE(QPointF(path.elementAt(0)), QPointF(0, 0));
        // First segment: p0 = p1 at the start; c1 = p1 + (p2 - p0)/6, c2 = p2 - (p3 - p1)/6.
        QCOMPARE(QPointF(path.elementAt(1)), QPointF(1, 1));
        QCOMPARE(QPointF(path.elementAt(2)), QPointF(4, 6));
        QCOMPARE(QPointF(path.elementAt(3)), QPointF(6, 6));
        // Last segment: p3 = p2 at the end.
        QCOMPARE(QPointF(path.elementAt(4)), QPointF(8, 6));
        QCOMPARE(QPointF(path.elementAt(5)), QPointF(11, 1));
        QCOMPARE(QPointF(path.elementAt(6)), QPointF(12, 0));
    }

    void drawing()
    {
        QVERIFY(blank(render({})));
        QVERIFY(blank(render({{100, 100}}))); // the first frame has one sample
        // All zero: only the faint flat line at 92 % of the height.
        const QImage flat = render({{0, 0}, {0, 0}, {0, 0}});
        const int lineY = int(0.92 * 62);
        QVERIFY(flat.pixel(100, lineY) != qRgb(255, 255, 255) || flat.pixel(100, lineY - 1) != qRgb(255, 255, 255));
        QCOMPARE(flat.pixel(100, 10), qRgb(255, 255, 255));
        // Live samples fill the area under the download curve.
        const QImage live = render({{0, 0}, {100, 50}, {100, 50}});
        QVERIFY(live.pixel(150, 55) != qRgb(255, 255, 255));
    }

    void window()
    {
        _SpeedChartCard card;
        QCOMPARE(card.samples().size(), 1); // one sample at creation
        card.setRates(7, 9);
        for (int i = 0; i < 41; ++i)
            card._sample();
        QCOMPARE(card.samples().size(), _SpeedChartCard::kMaxSamples);
        QCOMPARE(card.samples().first(), SpeedSample(9, 7));
        QVERIFY(!card.grab().isNull());
    }

    // Shown, the chart samples once a second by itself (a chart that is not
    // on the screen rests: see restsWhileHidden).
    void timerSamples()
    {
        _SpeedChartCard card;
        card.show();
        QTRY_VERIFY_WITH_TIMEOUT(card.samples().size() >= 2, 3000);
        QCOMPARE(card.samples().last(), SpeedSample(0, 0)); // sampled while idle too
    }

    // Which sample lists draw the same picture: a new sample that changes
    // nothing on the screen costs no repaint.
    void samePicture_data()
    {
        QTest::addColumn<QList<SpeedSample>>("a");
        QTest::addColumn<QList<SpeedSample>>("b");
        QTest::addColumn<bool>("same");
        const SpeedSample zero(0, 0);
        QTest::newRow("equal") << QList<SpeedSample>{{5, 1}, {7, 2}} << QList<SpeedSample>{{5, 1}, {7, 2}} << true;
        QTest::newRow("none and one: nothing drawn") << QList<SpeedSample>{} << QList<SpeedSample>{{9, 9}} << true;
        QTest::newRow("zeros of any number: the flat line")
            << QList<SpeedSample>{zero, zero} << QList<SpeedSample>{zero, zero, zero} << true;
        QTest::newRow("one zero, then the flat line")
            << QList<SpeedSample>{zero} << QList<SpeedSample>{zero, zero} << false;
        QTest::newRow("a rate among zeros")
            << QList<SpeedSample>{zero, zero} << QList<SpeedSample>{zero, {0, 1}} << false;
        QTest::newRow("the same rate, one more sample: the curve spreads")
            << QList<SpeedSample>{{0, 0}, {4, 4}} << QList<SpeedSample>{{0, 0}, {4, 4}, {4, 4}} << false;
    }
    void samePicture()
    {
        QFETCH(QList<SpeedSample>, a);
        QFETCH(QList<SpeedSample>, b);
        QFETCH(bool, same);
        QCOMPARE(_SpeedPainter::samePicture(a, b), same);
        QCOMPARE(_SpeedPainter::samePicture(b, a), same);
        // What the test says of the picture holds for what is drawn.
        if (same && a.size() > 1 && b.size() > 1)
            QCOMPARE(render(a), render(b));
    }

    // The chart's drawing is repainted when a sample changes its picture,
    // not for a new rate text, nor for another zero in an idle chart.
    void repaintsOnlyANewPicture()
    {
        _SpeedChartCard card;
        card.resize(320, 100);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        PaintCounter paints(card.plot());
        const qint64 idle = QDateTime::currentMSecsSinceEpoch() - 1000;
        // Right after one of its own beats, a second before the next.
        QSignalSpy own(card.beat(), &SecondBeat::beat);
        QVERIFY(own.wait(2000));
        card._sample(); // zero samples: the flat line
        // Rate texts of their usual shape first (a new shape lays the card out anew).
        card.setRates(1024, 2048);
        drainEvents();
        paints.count = 0;
        // Beats of a second when the rates were still zero: zeros again.
        const qsizetype n = card.samples().size();
        Q_EMIT card.beat()->beat(idle);
        Q_EMIT card.beat()->beat(idle);
        drainEvents();
        QCOMPARE(card.samples().size(), n + 2);
        QCOMPARE(paints.count, 0);
        card.setRates(3072, 4096);
        drainEvents();
        QCOMPARE(card.downloadText(), QStringLiteral("↓ 下载 4.0 KB/s"));
        QCOMPARE(paints.count, 0);
        Q_EMIT card.beat()->beat(QDateTime::currentMSecsSinceEpoch() + 1);
        drainEvents();
        QCOMPARE(card.samples().last(), SpeedSample(4096, 3072));
        QCOMPARE(paints.count, 1);
        QCOMPARE(own.size(), 1 + 3); // its own and the three above: all within that second
    }

    // Hidden, the chart takes no samples; shown again, it takes those of the
    // beats it missed, each with the rates in effect when that beat fell.
    void restsWhileHidden()
    {
        _SpeedChartCard card;
        card.show();
        QVERIFY(card.beat()->running());
        card.hide();
        QVERIFY(!card.beat()->running());
        const qint64 before = QDateTime::currentMSecsSinceEpoch() - 1;
        card.setRates(10, 20);
        card.setRates(30, 40);
        const qsizetype n = card.samples().size();
        // The beats that fell while hidden, as the beat delivers them: one
        // before the rates changed, one after both changes.
        Q_EMIT card.beat()->beat(before);
        Q_EMIT card.beat()->beat(QDateTime::currentMSecsSinceEpoch() + 1);
        QCOMPARE(card.samples().size(), n + 2);
        QCOMPARE(card.samples().at(n), SpeedSample(0, 0));
        QCOMPARE(card.samples().at(n + 1), SpeedSample(40, 30));
        card.show();
        QVERIFY(card.beat()->running());
    }
};

QTEST_MAIN(TestSpeedChart)
#include "tst_speed_chart.moc"
