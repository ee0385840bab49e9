/*
 * Reads the application's name, version and executable path from QCoreApplication, falling back to
 * the build-time version string.
 */
#include "platform/app_info/app_info.h"

#include <QCoreApplication>

QString AppInfo::name() { return QCoreApplication::applicationName(); }

QString AppInfo::version()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral(ORVEX_VERSION) : v;
}

QString AppInfo::executablePath() { return QCoreApplication::applicationFilePath(); }
