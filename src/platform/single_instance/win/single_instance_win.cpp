#include "platform/single_instance/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

QString SingleInstance::defaultFolder()
{
    // %LOCALAPPDATA%\Orvex: the user's own, on this machine only.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString SingleInstance::serverNameFor(const QString &folder)
{
    // Pipe names are machine-wide: the name comes from the user's folder, and
    // the server admits only this user (UserAccessOption).
    const QByteArray key = QDir::cleanPath(folder).toLower().toUtf8();
    return QStringLiteral("orvex-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}
