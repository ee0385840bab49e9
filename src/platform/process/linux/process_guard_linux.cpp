#include "platform/process/process_guard.h"

#include "platform/crypto/crypto.h"
#include "platform/logging/log_categories.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QVariant>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The environment variable that marks one child's process tree is this
// prefix and the tree's own mark, so a tree started inside another keeps
// the outer mark as well.
constexpr char kMarkPrefix[] = "ORVEX_PROCESS_TREE_";
constexpr char kMarkProperty[] = "_orvexTreeMark";
constexpr char kGroupProperty[] = "_orvexTreeGroup";

// Processes of this user whose environment (as started) holds `entry`.
QList<pid_t> marked(const QByteArray &entry)
{
    QList<pid_t> found;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool ok = false;
        const pid_t pid = pid_t(name.toInt(&ok));
        if (!ok || pid <= 1 || pid == self)
            continue;
        // Another user's environment cannot be read: never one of ours.
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = '\0' + environment.readAll();
        if (all.contains('\0' + entry + '\0') || all.endsWith('\0' + entry))
            found << pid;
    }
    return found;
}

} // namespace

void ProcessGuard::prepare(QProcess &process)
{
    const QByteArray mark = Crypto::randomBytes(16).toHex();
    process.setProperty(kMarkProperty, mark);
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kMarkPrefix) + QString::fromLatin1(mark), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    const pid_t parent = getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the request took effect.
        if (::getppid() != parent)
            ::_exit(127);
        // A group of its own: the whole group can be ended at once.
        ::setpgid(0, 0);
    });
}

void ProcessGuard::adopt(QProcess &process)
{
    // The group is named after its leader, the child.
    process.setProperty(kGroupProperty, process.processId());
}

void ProcessGuard::endDescendants(QProcess &process)
{
    const QByteArray mark = process.property(kMarkProperty).toByteArray();
    const qint64 group = process.property(kGroupProperty).toLongLong();
    if (group > 1 && group != ::getpgrp())
        ::kill(-pid_t(group), SIGKILL);
    if (mark.isEmpty())
        return;
    const QByteArray entry = QByteArray(kMarkPrefix) + mark + "=1";
    // A process caught in the middle of a fork leaves a new one: look again
    // until a pass finds none (a few passes at most).
    QList<pid_t> ended;
    for (int pass = 0; pass < 5; ++pass) {
        const QList<pid_t> left = marked(entry);
        if (left.isEmpty())
            return;
        for (const pid_t pid : left) {
            if (!ended.contains(pid)) {
                ended << pid;
                qCDebug(lcProcess).noquote() << "[process] ending a process left by a child:" << pid;
            }
            ::kill(pid, SIGKILL);
        }
    }
}
