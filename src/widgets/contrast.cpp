/*
 * Computes WCAG contrast. luminance linearises each sRGB channel and weights the channels, ratio
 * compares two luminances, and readableOn steps a text colour's lightness until ratio reaches the
 * target.
 */
#include "widgets/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double Contrast::ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 offsets keep the ratio finite: white on black gives 1.05 / 0.05 = 21, and a colour
    // on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Contrast::over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

QColor Contrast::readableOn(const QColor &text, const QColor &background, double target)
{
    QColor opaque = text;
    opaque.setAlpha(255);
    if (ratio(opaque, background) >= target)
        return opaque;
    const bool darker = luminance(background) > 0.18; // text goes away from the background
    const QColor hsl = opaque.toHsl();
    const float h = hsl.hslHueF();
    const float sat = hsl.hslSaturationF();
    float l = hsl.lightnessF();
    QColor out = opaque;
    // Steps are 0.01 of lightness, at most 100 of them, so the loop ends even when the clamp at 0
    // or 1 keeps the target out of reach.
    for (int i = 0; i < 100 && ratio(out, background) < target; ++i) {
        l = std::clamp(l + (darker ? -0.01f : 0.01f), 0.0f, 1.0f);
        // Qt reports hue -1 for an achromatic colour; 0 is used in its place.
        out = QColor::fromHslF(h < 0 ? 0 : h, sat, l);
    }
    return out;
}
