#include "platform/gui/theme/platform_fonts.h"

// "Microsoft YaHei UI" (tighter metrics) came with Windows 8, "Microsoft
// YaHei" with Vista; "Segoe UI" and Tahoma draw Latin where neither is
// present. Wine has none of them but sees the host's fonts.
QStringList PlatformFonts::uiFamilies()
{
    return {QStringLiteral("Microsoft YaHei UI"),
            QStringLiteral("Microsoft YaHei"),
            QStringLiteral("Segoe UI"),
            QStringLiteral("Tahoma"),
            QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("DejaVu Sans"),
            QStringLiteral("Arial")};
}

// Segoe UI Emoji has no country flags.
bool PlatformFonts::hasCountryFlags() { return false; }
