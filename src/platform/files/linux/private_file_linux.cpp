#include "platform/files/private_file.h"
#include "platform/files/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void fail(const QString &what, const QString &reason)
{
    throw PrivateFileError((what + QStringLiteral(": ") + reason).toStdString());
}

} // namespace

void PrivateFile::write(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            fail(QStringLiteral("cannot create the folder"), folder);
        QFile::setPermissions(folder, kOwnerOnly | QFileDevice::ExeOwner);
    }
    // Written beside the target and renamed over it once every byte is
    // in, so a failed write leaves the previous file whole.
    try {
        WholeFile::write(path, bytes, kOwnerOnly);
    } catch (const FileWriteError &e) {
        fail(QStringLiteral("cannot write the file"), e.reason());
    }
    // A platform that copied rather than renamed keeps the old file's rights.
    QFile::setPermissions(path, kOwnerOnly);
}

bool PrivateFile::isOwnFolder(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Root may write anywhere: only this user and root count.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
