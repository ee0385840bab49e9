/*
 * Approximates a Gaussian blur by three successive box blurs, each run along rows and then along
 * columns. boxWidths chooses the three widths so that their combined variance matches sigma.
 * gaussianBlurred converts to premultiplied ARGB, shrinks the image by 4 when sigma is large, runs
 * the passes, then scales back to the source's size and device pixel ratio.
 */
#include "widgets/backdrop_blur.h"

#include <QtGlobal>

#include <cmath>
#include <vector>

namespace {

// Widths of the three boxes whose repeated blur matches a Gaussian of sigma.
std::vector<int> boxWidths(double sigma)
{
    constexpr int n = 3;
    // Worked example for sigma 2: the ideal width is sqrt(17), about 4.12, so lower becomes 4,
    // then 3 after the odd step, and upper is 5.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = int(std::floor(ideal));
    // Widths must be odd, so each box has a centre pixel and a whole radius (width - 1) / 2.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // m is how many of the three boxes take the lower width. For sigma 2 it is (48 - 27 - 36 - 9)
    // / -16 = 1.5, which rounds to 2, giving the widths 3, 3 and 5.
    const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int smaller = int(std::lround(m));
    std::vector<int> widths;
    for (int i = 0; i < n; ++i)
        widths.push_back(i < smaller ? lower : upper);
    return widths;
}

// One box blur of radius r along rows (horizontal) or columns, edges clamped.
void boxPass(QImage &image, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // The line is copied first because results are written back in place, while the sliding window
    // still needs the original values on both sides.
    std::vector<quint32> line(static_cast<size_t>(length), 0u);
    const double scale = 1.0 / (2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto px = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = px(i);
        long sums[4] = {0, 0, 0, 0};
        auto add = [&](QRgb c, int sign) {
            sums[0] += sign * long(qAlpha(c));
            sums[1] += sign * long(qRed(c));
            sums[2] += sign * long(qGreen(c));
            sums[3] += sign * long(qBlue(c));
        };
        // Indices are clamped, so the first pixel counts r + 1 times in the opening window: the
        // edge colour is repeated rather than fading to black.
        for (int i = -r; i <= r; ++i)
            add(line[size_t(qBound(0, i, length - 1))], 1);
        for (int i = 0; i < length; ++i) {
            // Writes the window's rounded average, then slides the window one pixel on: it adds
            // the pixel entering at i + r + 1 and removes the one leaving at i - r.
            px(i) = qRgba(int(sums[1] * scale + 0.5), int(sums[2] * scale + 0.5), int(sums[3] * scale + 0.5),
                          int(sums[0] * scale + 0.5));
            add(line[size_t(qBound(0, i + r + 1, length - 1))], 1);
            add(line[size_t(qBound(0, i - r, length - 1))], -1);
        }
    }
}

} // namespace

QImage gaussianBlurred(const QImage &source, double sigma)
{
    // A null image or a sigma of zero or less returns the source unchanged, without the format
    // conversion.
    if (source.isNull() || sigma <= 0)
        return source;
    // Blurring a quarter-size copy with a quarter of the sigma looks the
    // same once scaled back and costs a sixteenth.
    const int factor = sigma >= 8 ? 4 : 1;
    // Premultiplied pixels keep the colour of transparent pixels from bleeding into their
    // neighbours when averaged, and each pixel is read as one 32-bit QRgb.
    QImage work = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (factor > 1)
        work = work.scaled(qMax(1, work.width() / factor), qMax(1, work.height() / factor), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    for (int width : boxWidths(sigma / factor)) {
        const int r = (width - 1) / 2;
        boxPass(work, r, true);
        boxPass(work, r, false);
    }
    if (factor > 1)
        work = work.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Copies the device pixel ratio, so the result is drawn at the same logical size as the
    // source.
    work.setDevicePixelRatio(source.devicePixelRatio());
    return work;
}
