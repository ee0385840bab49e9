#include "platform/app_info/app_info.h"

#include <QCoreApplication>

QString AppInfo::name()
{
    return QCoreApplication::applicationName();
}

QString AppInfo::version()
{
    // The build's project version is the one source: main() hands it to
    // Qt, the updater compares against it and the about dialog shows it.
    return QStringLiteral(ORVEX_VERSION);
}

QString AppInfo::executablePath()
{
    return QCoreApplication::applicationFilePath();
}
