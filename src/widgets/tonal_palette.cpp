/*
 * Converts between packed ARGB colours and a hue/chroma/tone triple, where hue and chroma come
 * from the CAM16 appearance model under fixed viewing conditions and tone is CIE L*. The forward
 * path is direct: sRGB to linear light, to XYZ, to adapted cone responses. toArgb() must search
 * instead, bisecting chroma downward and, for each chroma tried, bisecting CAM16 lightness J until
 * the clipped sRGB result lands on the wanted L*. A near-grey request, or one where no chroma
 * passes, gives a neutral grey of that tone.
 */
#include "widgets/tonal_palette.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Zero maps to zero, so the signed power laws keep 0 at 0.
double sign(double v) { return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0); }

// sRGB component (0..255) <-> linear light (0..100).
double linearized(int c)
{
    // The sRGB curve: linear below the breakpoint and a 2.4 power above it, scaled so that 255
    // gives 100 and 0 gives 0.
    const double n = c / 255.0;
    return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}
int delinearized(double linear)
{
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    // Out-of-gamut values clip per channel here, negative to 0 and above 100 to 255; findCamByJ
    // measures how far this clipping moved a colour.
    return std::clamp(int(std::lround(d * 255.0)), 0, 255);
}
quint32 argbFromRgb(int r, int g, int b) { return 0xFF000000u | quint32(r) << 16 | quint32(g) << 8 | quint32(b); }

struct Xyz {
    double x, y, z;
};
Xyz xyzFromArgb(quint32 argb)
{
    const double r = linearized(int(argb >> 16 & 0xFF));
    const double g = linearized(int(argb >> 8 & 0xFF));
    const double b = linearized(int(argb & 0xFF));
    // The middle row's weights sum to 1, so white gets Y 100.
    return {0.41233895 * r + 0.35762064 * g + 0.18051042 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
            0.01932141 * r + 0.11916382 * g + 0.95034478 * b};
}
quint32 argbFromXyz(double x, double y, double z)
{
    const double r = 3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z;
    const double g = -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z;
    const double b = 0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z;
    return argbFromRgb(delinearized(r), delinearized(g), delinearized(b));
}

constexpr double kE = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
// Cube root above kE, and the linear segment below it, near black.
double labF(double t) { return t > kE ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }
double labInvF(double ft)
{
    const double ft3 = ft * ft * ft;
    return ft3 > kE ? ft3 : (116.0 * ft - 16.0) / kKappa;
}
// L* 50 gives labInvF(66/116) ≈ 0.1842, so Y ≈ 18.42.
double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }
// Only Y counts: white gives 116 − 16 = 100, and black gives 0.
double lstarFromArgb(quint32 argb) { return 116.0 * labF(xyzFromArgb(argb).y / 100.0) - 16.0; }
quint32 argbFromLstar(double lstar)
{
    const int c = delinearized(yFromLstar(lstar));
    return argbFromRgb(c, c, c);
}

// Standard viewing conditions: D65 white, 200/pi * Y(L*=50) cd/m2 adapting
// luminance, L*=50 background, average surround, no discounting.
struct Viewing {
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    double rgbD[3];

    Viewing()
    {
        const double wp[3] = {95.047, 100.0, 108.883};
        // With Y 18.42, this adapting luminance comes to about 11.73.
        const double la = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
        const double rW = wp[0] * 0.401288 + wp[1] * 0.650173 + wp[2] * -0.051461;
        const double gW = wp[0] * -0.250268 + wp[1] * 1.204414 + wp[2] * 0.045854;
        const double bW = wp[0] * -0.002079 + wp[1] * 0.048952 + wp[2] * 0.953127;
        // Average surround: f is 1.0, so c becomes 0.69 and nc 1.0.
        const double f = 0.8 + 2.0 / 10.0;
        c = 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0);
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-la - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        nc = f;
        // Each cone is scaled toward the white point by the degree of adaptation d.
        rgbD[0] = d * (100.0 / rW) + 1.0 - d;
        rgbD[1] = d * (100.0 / gW) + 1.0 - d;
        rgbD[2] = d * (100.0 / bW) + 1.0 - d;
        const double k = 1.0 / (5.0 * la + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        fl = k4 * la + 0.1 * k4F * k4F * std::cbrt(5.0 * la);
        n = yFromLstar(50.0) / wp[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        const double w[3] = {rW, gW, bW};
        double rgbA[3];
        for (int i = 0; i < 3; ++i) {
            const double af = std::pow(fl * rgbD[i] * w[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * af / (af + 27.13);
        }
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        fLRoot = std::pow(fl, 0.25);
    }
};
const Viewing &viewing()
{
    static const Viewing v;
    return v;
}

struct Cam {
    double hue, chroma, j, jstar, astar, bstar;
};

Cam camFromJch(double j, double chroma, double hue)
{
    const Viewing &vc = viewing();
    const double m = chroma * vc.fLRoot;
    const double hr = hue * kPi / 180.0;
    // Colourfulness M is log-compressed into the UCS M*; jstar, astar and bstar are used only by
    // camDistance.
    const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
    return {hue, chroma, j, (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j), mstar * std::cos(hr), mstar * std::sin(hr)};
}

Cam camFromArgb(quint32 argb)
{
    const Viewing &vc = viewing();
    const Xyz xyz = xyzFromArgb(argb);
    const double rC = 0.401288 * xyz.x + 0.650173 * xyz.y - 0.051461 * xyz.z;
    const double gC = -0.250268 * xyz.x + 1.204414 * xyz.y + 0.045854 * xyz.z;
    const double bC = -0.002079 * xyz.x + 0.048952 * xyz.y + 0.953127 * xyz.z;
    const double cone[3] = {vc.rgbD[0] * rC, vc.rgbD[1] * gC, vc.rgbD[2] * bC};
    double a3[3];
    for (int i = 0; i < 3; ++i) {
        // abs and sign keep the 0.42 power defined for the negative cone values of saturated
        // colours.
        const double af = std::pow(vc.fl * std::abs(cone[i]) / 100.0, 0.42);
        a3[i] = sign(cone[i]) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * a3[0] - 12.0 * a3[1] + a3[2]) / 11.0;
    const double b = (a3[0] + a3[1] - 2.0 * a3[2]) / 9.0;
    const double u = (20.0 * a3[0] + 20.0 * a3[1] + 21.0 * a3[2]) / 20.0;
    const double p2 = (40.0 * a3[0] + 20.0 * a3[1] + a3[2]) / 20.0;
    // atan2 gives −180..180; the wrap puts hue in [0, 360).
    double hue = std::atan2(b, a) * 180.0 / kPi;
    if (hue < 0)
        hue += 360.0;
    else if (hue >= 360.0)
        hue -= 360.0;
    const double ac = p2 * vc.nbb;
    // J is measured against white's achromatic response aw, so white gives J 100.
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    const double chroma = alpha * std::sqrt(j / 100.0);
    return camFromJch(j, chroma, hue);
}

quint32 argbFromCam(const Cam &cam)
{
    const Viewing &vc = viewing();
    // Zero chroma or zero J gives alpha 0 and skips dividing by sqrt(0).
    const double alpha = (cam.chroma == 0.0 || cam.j == 0.0) ? 0.0 : cam.chroma / std::sqrt(cam.j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double hr = cam.hue * kPi / 180.0;
    const double eHue = 0.25 * (std::cos(hr + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(cam.j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hs = std::sin(hr);
    const double hc = std::cos(hr);
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hc + 108.0 * t * hs);
    const double a = gamma * hc;
    const double b = gamma * hs;
    const double rgbA[3] = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                            (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                            (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        // The clamp keeps an |rgbA| above 400 from feeding a negative base to the fractional
        // power.
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        f[i] = sign(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / vc.rgbD[i];
    }
    return argbFromXyz(1.86206786 * f[0] - 1.01125463 * f[1] + 0.14918677 * f[2],
                       0.38752654 * f[0] + 0.62144744 * f[1] - 0.00897398 * f[2],
                       -0.01584150 * f[0] - 0.03412294 * f[1] + 1.04996444 * f[2]);
}

double camDistance(const Cam &a, const Cam &b)
{
    const double dJ = a.jstar - b.jstar;
    const double dA = a.astar - b.astar;
    const double dB = a.bstar - b.bstar;
    // A pure lightness gap of 1 in J* gives 1.41.
    return 1.41 * std::pow(std::sqrt(dJ * dJ + dA * dA + dB * dB), 0.63);
}

// Searches CAM16 lightness J for the colour of the given hue and chroma whose
// clipped sRGB rendering has the wanted L*, accepting it only when clipping
// moved it little (in CAM16-UCS distance).
std::optional<Cam> findCamByJ(double hue, double chroma, double lstar)
{
    // J is bisected over 0..100 until the interval is at most 0.01 wide, which takes 14 steps.
    double low = 0.0, high = 100.0;
    double bestDl = 1000.0, bestDe = 1000.0;
    std::optional<Cam> best;
    while (std::abs(low - high) > 0.01) {
        const double mid = low + (high - low) / 2.0;
        const quint32 clipped = argbFromCam(camFromJch(mid, chroma, hue));
        const double clippedLstar = lstarFromArgb(clipped);
        const double dL = std::abs(lstar - clippedLstar);
        if (dL < 0.2) {
            const Cam camClipped = camFromArgb(clipped);
            // The reference keeps the clipped J and chroma but uses the requested hue, so dE
            // measures how far clipping turned the hue; only a turn of at most 1 is accepted.
            const double dE = camDistance(camClipped, camFromJch(camClipped.j, camClipped.chroma, hue));
            if (dE <= 1.0 && dE <= bestDe) {
                bestDl = dL;
                bestDe = dE;
                best = camClipped;
            }
        }
        // An exact match ends the search early.
        if (bestDl == 0.0 && bestDe == 0.0)
            break;
        // The search takes L* to rise with J.
        if (clippedLstar < lstar)
            low = mid;
        else
            high = mid;
    }
    return best;
}

} // namespace

Hct Hct::fromArgb(quint32 argb)
{
    const Cam cam = camFromArgb(argb);
    // Tone is the L* of the colour itself, not CAM16 J.
    return {cam.hue, cam.chroma, lstarFromArgb(argb)};
}

quint32 Hct::toArgb(double hue, double chroma, double tone)
{
    // Chroma under 1, or a tone that rounds to 0 or 100, gives the grey of that tone whatever the
    // hue.
    if (chroma < 1.0 || std::round(tone) <= 0.0 || std::round(tone) >= 100.0)
        return argbFromLstar(tone);
    // fmod keeps the sign: −30 stays −30 here, then becomes 330.
    hue = std::fmod(hue, 360.0);
    if (hue < 0)
        hue += 360.0;
    // Bisect the chroma: the highest chroma that still renders at this tone.
    double high = chroma, mid = chroma, low = 0.0;
    bool firstLoop = true;
    std::optional<Cam> answer;
    // For chroma 48 at a tone that cannot hold it, 48 fails, then 24 is tried; a fit raises low to
    // 24 and tries 36, while a failure lowers high. The loop stops once low and high are under 0.4
    // apart.
    while (std::abs(low - high) >= 0.4) {
        const std::optional<Cam> possible = findCamByJ(hue, mid, tone);
        if (firstLoop) {
            if (possible)
                return argbFromCam(*possible);
            firstLoop = false;
            mid = low + (high - low) / 2.0;
            continue;
        }
        if (!possible) {
            high = mid;
        } else {
            answer = possible;
            low = mid;
        }
        mid = low + (high - low) / 2.0;
    }
    // answer stays empty when no chroma tried after the first fitted; the grey of the tone is
    // returned then.
    return answer ? argbFromCam(*answer) : argbFromLstar(tone);
}
