/*
 * Removes the hidden control characters one by one and keeps every other character in its order.
 */
#include "platform/format/display_name.h"

bool DisplayName::isHiddenControl(QChar c)
{
    const char16_t u = c.unicode();
    // These are UTF-16 code units, so surrogate halves never fall in these ranges and pass
    // through.
    return u == 0 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString DisplayName::clean(const QString &name)
{
    QString out;
    // The input's size is enough, since the output can only shrink.
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!isHiddenControl(c))
            out.append(c);
    }
    return out;
}
