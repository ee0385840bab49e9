#include "platform/installer/installer_command.h"

InstallerCommand InstallerCommand::forInstaller(const QString &installerPath, const QString &msiexecPath)
{
    if (installerPath.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive))
        return {msiexecPath, {QStringLiteral("/i"), installerPath}};
    // The service's own installer (packaging/windows/orvex.nsi), silent: it
    // waits until this client has exited, then replaces it.
    return {installerPath, {QStringLiteral("/S")}};
}

namespace {

// "/i", "/qn": a slash and letters only.
bool isSwitch(const QString &argument)
{
    if (argument.size() < 2 || argument.front() != QLatin1Char('/'))
        return false;
    for (qsizetype i = 1; i < argument.size(); ++i) {
        const QChar c = argument.at(i);
        if (!(c.isLetter() && c.unicode() < 128))
            return false;
    }
    return true;
}

} // namespace

QString InstallerCommand::windowsCommandLine() const
{
    QStringList parts{quoteWindowsArgument(program)};
    for (const QString &argument : arguments)
        parts << (isSwitch(argument) ? argument : quoteWindowsArgument(argument));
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
