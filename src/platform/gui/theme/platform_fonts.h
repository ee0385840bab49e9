#pragma once

#include <QStringList>

// The interface's font families, best first: the one that renders
// Simplified Chinese well on this platform, then those that stand in where
// it is missing (an older system, Wine), ending with sans-serif families so
// Latin text never falls to a serif.
class PlatformFonts {
public:
    static QStringList uiFamilies();
    // Whether the platform's emoji font draws country flags (two regional
    // indicator letters as one flag). Windows' does not: it shows the letters.
    static bool hasCountryFlags();
};
