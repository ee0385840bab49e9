#pragma once

#include <QString>

// Cutting names for letter tiles and short labels by what a reader sees as
// one character (a grapheme cluster), never by UTF-16 unit: a flag, an emoji
// with its modifiers or a letter with its accents stays whole, so no lone
// surrogate or half flag reaches the screen.
class TextElements {
public:
    // The first `count` characters of text (all of it when it is shorter).
    static QString leading(const QString &text, int count);
    // The first character, upper-cased (a tile letter): "netflix" -> "N".
    static QString initial(const QString &text);
};
