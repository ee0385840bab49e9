#pragma once

#include <QPalette>

// Whether the desktop asks for dark colours. `initial` is the application's
// palette as the platform gave it, before the program replaced it.
class SystemTheme {
public:
    static bool prefersDark(const QPalette &initial);
};
