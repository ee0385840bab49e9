/*
 * Renders every LineIconKind through LineIcon::pixmap and inspects the pixels. kAll enumerates the
 * kinds by integer range. image() converts each pixmap to ARGB32, so pixel reads and image
 * comparisons behave the same for every kind. The tests check colour fidelity and clear corners,
 * pairwise distinctness, and that the drawing spans most of its square at several sizes and device
 * pixel ratios.
 */
#include <QtTest>

#include "widgets/line_icon.h"

#include <QImage>

namespace {

// Every kind, from the first to the last of the enumeration.
const QList<LineIconKind> kAll = [] {
    QList<LineIconKind> all;
    // The loop covers mail through chatBubble by integer value, so it assumes those are the first
    // and last enumerators with no gaps between them.
    for (int k = int(LineIconKind::mail); k <= int(LineIconKind::chatBubble); ++k)
        all << LineIconKind(k);
    return all;
}();

// The defaults give the 24-pixel, 1x image the colour tests check. The fixed format lets images of
// different kinds be compared pixel for pixel.
QImage image(LineIconKind kind, const QColor &color, int size = 24, qreal dpr = 1.0)
{
    return LineIcon::pixmap(kind, color, size, dpr).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Every icon draws its own picture in the colour asked for, at any size.
class TestLineIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void drawsInItsColour_data()
    {
        QTest::addColumn<int>("kind");
        // Each row is named by the kind's integer value.
        for (LineIconKind k : kAll)
            QTest::newRow(QByteArray::number(int(k)).constData()) << int(k);
    }
    void drawsInItsColour()
    {
        QFETCH(int, kind);
        const QColor red(220, 20, 30);
        const QImage img = image(LineIconKind(kind), red);
        QCOMPARE(img.size(), QSize(24, 24));
        bool inked = false;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Faint anti-aliased edges lose their hue to rounding.
                if (c.alpha() < 96)
                    continue;
                // Only fairly opaque pixels are checked. Red must stay above 200 and green and
                // blue below 40 and 50, close to the requested 220, 20, 30.
                QVERIFY2(c.red() > 200 && c.green() < 40 && c.blue() < 50,
                         qPrintable(QStringLiteral("stray colour at %1,%2").arg(x).arg(y)));
                // At least one fully opaque pixel is required, so an icon made only of faint edges
                // fails as "nothing drawn".
                if (c.alpha() == 255)
                    inked = true;
            }
        }
        QVERIFY2(inked, "nothing drawn");
        // The corners stay clear: the picture keeps inside its square.
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(img.pixelColor(23, 23).alpha(), 0);
    }

    void everyKindLooksDifferent()
    {
        // Every unordered pair is compared once, n(n-1)/2 comparisons in all. QImage equality
        // compares pixel data, so two kinds that draw the same picture fail.
        for (int i = 0; i < kAll.size(); ++i)
            for (int j = i + 1; j < kAll.size(); ++j)
                QVERIFY2(
                    image(kAll[i], Qt::black) != image(kAll[j], Qt::black),
                    qPrintable(
                        QStringLiteral("kinds %1 and %2 are the same picture").arg(int(kAll[i])).arg(int(kAll[j]))));
    }

    void scalesWithSizeAndRatio_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("16 at 1x") << 16 << 1.0;
        QTest::newRow("20 at 2x") << 20 << 2.0;
        QTest::newRow("35 at 1.5x") << 35 << 1.5;
    }
    void scalesWithSizeAndRatio()
    {
        QFETCH(int, size);
        QFETCH(qreal, dpr);
        const QPixmap pm = LineIcon::pixmap(LineIconKind::lock, Qt::black, size, dpr);
        // The device-independent size divides by the ratio. For example, 20 at 2x is a 40-pixel
        // pixmap that still reports 20 x 20.
        QCOMPARE(pm.deviceIndependentSize().toSize(), QSize(size, size));
        const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        // The drawing fills the square rather than sitting in a corner of it.
        int minX = img.width(), maxX = -1, minY = img.height(), maxY = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y).alpha() > 128) {
                    minX = qMin(minX, x), maxX = qMax(maxX, x);
                    minY = qMin(minY, y), maxY = qMax(maxY, y);
                }
        // For 20 at 2x the image is 40 pixels, so the lock must span more than 20 pixels across
        // and more than 26 down, since 80 / 3 is 26.
        QVERIFY(maxX - minX > img.width() / 2);
        QVERIFY(maxY - minY > img.height() * 2 / 3);
    }
};

QTEST_MAIN(TestLineIcon)
#include "tst_line_icon.moc"
