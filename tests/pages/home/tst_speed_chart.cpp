#include <QtTest>

#include "pages/home/speed_chart.h"
#include "widgets/status_colors.h"

#include <QImage>
#include <QPainter>

// The chart's geometry: where samples land, the Catmull-Rom control points,
// what is drawn for one sample and for all-zero samples, and the 40-sample window.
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

    void timerSamples()
    {
        _SpeedChartCard card;
        QTRY_VERIFY_WITH_TIMEOUT(card.samples().size() >= 2, 3000);
        QCOMPARE(card.samples().last(), SpeedSample(0, 0)); // sampled while idle too
    }
};

QTEST_MAIN(TestSpeedChart)
#include "tst_speed_chart.moc"
