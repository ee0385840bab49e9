#pragma once

#include <QtGlobal>

// Hue, chroma and tone (HCT): hue and chroma from the CAM16 colour appearance
// model under the standard sRGB viewing conditions, tone as CIE L*. A tonal
// palette keeps hue and chroma and varies only the tone, which is how the
// Material 3 colour roles are derived from one seed colour.
struct Hct {
    double hue = 0;    // degrees, [0, 360)
    double chroma = 0; // CAM16 chroma
    double tone = 0;   // L*, [0, 100]

    static Hct fromArgb(quint32 argb);
    // The sRGB colour nearest to (hue, chroma, tone): the tone is kept, the
    // chroma lowered as far as needed to stay inside the sRGB gamut.
    static quint32 toArgb(double hue, double chroma, double tone);
};

class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    quint32 tone(double tone) const { return Hct::toArgb(m_hue, m_chroma, tone); }
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};
