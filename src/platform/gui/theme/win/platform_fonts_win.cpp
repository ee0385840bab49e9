#include "platform/gui/theme/platform_fonts.h"

// Shipped with every Windows since Vista; the UI variant has tighter metrics.
QString PlatformFonts::uiFamily() { return QStringLiteral("Microsoft YaHei UI"); }
