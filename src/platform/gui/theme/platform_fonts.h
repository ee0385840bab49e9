#pragma once

#include <QString>

// The family that renders Simplified Chinese well on this platform.
class PlatformFonts {
public:
    static QString uiFamily();
};
