#pragma once

#include <QString>

// Absolute path of a program that comes with the operating system, e.g.
// "reg" -> "C:\Windows\System32\reg.exe" (from the system folder, never the
// current folder); on Linux the first match on PATH ("gsettings" ->
// "/usr/bin/gsettings"). Empty when not found.
class SystemProgram {
public:
    static QString path(const QString &name);
};
