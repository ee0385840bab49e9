#include "platform/gui/theme/platform_fonts.h"

// Installed by fonts-noto-cjk; fontconfig substitutes when it is missing.
QString PlatformFonts::uiFamily() { return QStringLiteral("Noto Sans CJK SC"); }
