#include "platform/gui/theme/platform_fonts.h"

#include <QFontDatabase>

// Installed by fonts-noto-cjk; fontconfig substitutes when it is missing.
QStringList PlatformFonts::uiFamilies() { return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")}; }

// Noto Color Emoji (fonts-noto-color-emoji) draws them; without it
// fontconfig has nothing that does.
bool PlatformFonts::hasCountryFlags()
{
    static const bool has = QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"));
    return has;
}
