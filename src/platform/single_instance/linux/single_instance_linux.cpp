#include "platform/single_instance/single_instance.h"

#include <QStandardPaths>

QString SingleInstance::defaultFolder()
{
    // XDG_RUNTIME_DIR: the user's own folder for sockets and locks, emptied
    // when the user's last session ends.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::serverNameFor(const QString &folder)
{
    // A path is used as is: the socket lies in the user's folder beside the lock.
    return folder + QStringLiteral("/orvex.sock");
}
