#pragma once

#include <QString>

// Names that come from outside (servers, plans, shops, applications) with
// the characters that can make one name look like another taken out: the
// bidirectional embeddings and overrides (U+202A to U+202E), the isolates
// (U+2066 to U+2069) and NUL. A right-to-left override inside a node's name
// would otherwise reorder what follows it on screen.
class DisplayName {
public:
    static QString clean(const QString &name);
    static bool isHiddenControl(QChar c);
};
