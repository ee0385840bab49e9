#include "platform/installer/installer_command.h"

InstallerCommand InstallerCommand::forInstaller(const QString &installerPath, const QString &msiexecPath)
{
    if (installerPath.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive))
        return {msiexecPath, {QStringLiteral("/i"), installerPath}};
    return {installerPath, {}};
}

QString InstallerCommand::windowsCommandLine() const
{
    QStringList parts{quoteWindowsArgument(program)};
    for (const QString &argument : arguments)
        parts << quoteWindowsArgument(argument);
    return parts.join(QLatin1Char(' '));
}

QString quoteWindowsArgument(const QString &argument)
{
    // The rules of CommandLineToArgvW and the C runtime: inside quotes, 2n
    // backslashes before a quote are n backslashes and the quote ends the
    // argument, 2n+1 are n and a literal quote; other backslashes stay.
    QString out(QLatin1Char('"'));
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            out += c;
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
            out += c;
        }
        backslashes = 0;
    }
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}
