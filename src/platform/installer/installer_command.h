#pragma once

#include <QString>
#include <QStringList>

// How a downloaded installer is started on Windows: a Windows Installer
// package (".msi", any letter case) by the system's msiexec with "/i" and
// the package, anything else as the program itself with "/S" (the service's
// installer, silent: it waits for this client to exit, then replaces it).
struct InstallerCommand {
    QString program; // absolute path
    QStringList arguments;

    static InstallerCommand forInstaller(const QString &installerPath, const QString &msiexecPath);

    // The command line CreateProcess takes, in the form msiexec documents
    // (`"…\msiexec.exe" /i "C:\path with spaces\x.msi"`): the program and
    // every other argument quoted the way the C runtime splits them again
    // (backslashes before a quote doubled, quotes escaped), so a path is
    // always one argument; a switch ("/i") as it is, since msiexec reads its
    // own command line and takes no quoted switch.
    QString windowsCommandLine() const;
};

// One argument in the quoted form of windowsCommandLine().
QString quoteWindowsArgument(const QString &argument);
