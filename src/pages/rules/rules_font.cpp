/*
 * Returns the system fixed-width font at the given pixel size.
 */
#include "pages/rules/rules_font.h"

#include <QFontDatabase>

QFont rulesMonospace(int pixelSize)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    return f;
}
