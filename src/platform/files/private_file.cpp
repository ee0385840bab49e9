/*
 * Reads and removes private files. A failure on an existing file throws PrivateFileError with Qt's
 * reason, and a missing file means no data or nothing to do.
 */
#include "platform/files/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

[[noreturn]] void fail(const QString &what, const QString &reason)
{
    throw PrivateFileError((what + QStringLiteral(": ") + reason).toStdString());
}

} // namespace

std::optional<QByteArray> PrivateFile::read(const QString &path, qint64 count)
{
    QFile file(path);
    // A missing file gives nullopt rather than an error, which callers can tell apart from an
    // empty file's empty array.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the file"), file.errorString());
    // A negative count reads the whole file; with count 16 the first 16 bytes come back, or fewer
    // if the file is shorter.
    QByteArray bytes = count < 0 ? file.readAll() : file.read(count);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read the file"), file.errorString());
    return bytes;
}

void PrivateFile::remove(const QString &path)
{
    QFile file(path);
    // A missing file passes silently; only a failed removal of an existing file throws.
    if (file.exists() && !file.remove())
        fail(QStringLiteral("cannot remove the file"), file.errorString());
}
