#include "platform/files/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    // QSaveFile writes a temporary file beside the target and renames it over
    // the old one, so a failed write leaves the previous file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write the file"), file.errorString());
    file.setPermissions(kOwnerOnly);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(QStringLiteral("cannot write the file"), reason);
    }
    if (!file.commit())
        fail(QStringLiteral("cannot write the file"), file.errorString());
    // A platform that copied rather than renamed keeps the old file's rights.
    QFile::setPermissions(path, kOwnerOnly);
}
