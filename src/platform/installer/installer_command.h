#pragma once

#include <QString>
#include <QStringList>

// How a downloaded installer is started on Windows: a Windows Installer
// package (".msi", any letter case) by the system's msiexec with "/i" and
// the package, anything else as the program itself with no arguments.
struct InstallerCommand {
    QString program; // absolute path
    QStringList arguments;

    static InstallerCommand forInstaller(const QString &installerPath, const QString &msiexecPath);

    // The command line CreateProcess takes: the program and every argument
    // quoted the way the C runtime splits them again (backslashes before a
    // quote doubled, quotes escaped), so a path is always one argument.
    QString windowsCommandLine() const;
};

// One argument in the quoted form of windowsCommandLine().
QString quoteWindowsArgument(const QString &argument);
