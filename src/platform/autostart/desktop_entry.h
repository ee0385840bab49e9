#pragma once

#include <QString>
#include <QStringList>

// Text of an XDG desktop entry that starts a program at log-on, and the
// reverse reading used to tell whether an entry on disk is ours and active.
// Pure text, so it is checked on every platform.
class DesktopEntry {
public:
    // The whole entry file; Exec names exePath as one quoted argument.
    static QString autostartEntry(const QString &appName, const QString &exePath);

    // exePath as the Exec key's value: quoted per the Desktop Entry rules
    // ('"', '`', '$', '\' escaped inside the quotes, '%' doubled), then escaped
    // as a string value (backslash doubled, control characters as \n \t \r).
    static QString execValue(const QString &exePath);

    // The arguments an Exec value stands for; empty when it is malformed.
    static QStringList execArguments(const QString &execValue);

    // True when the entry is active (not Hidden, not switched off for GNOME)
    // and its Exec starts exePath.
    static bool startsProgram(const QString &entryText, const QString &exePath);
};
