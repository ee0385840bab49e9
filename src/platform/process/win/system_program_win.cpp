/*
 * Looks only in the system folder, appending ".exe" when it is missing. Returns an empty string
 * when the file does not exist.
 */
#include "platform/process/system_program.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

QString SystemProgram::path(const QString &name)
{
    wchar_t buffer[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    // Zero means failure, and MAX_PATH or more means the buffer was too small.
    if (length == 0 || length >= MAX_PATH)
        return {};
    QString file = QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(length))) + QLatin1Char('/') + name;
    if (!file.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        file += QLatin1String(".exe");
    if (!QFileInfo(file).isFile())
        return {};
    return QDir::toNativeSeparators(file);
}
