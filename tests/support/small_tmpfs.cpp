/*
 * Mounts a size-limited tmpfs on a temporary folder inside a private mount namespace, and lets a
 * test fill it, free it again and remount it read-only. The constructor records either success in
 * m_mounted or a reason in m_why. fill and setReadOnly do nothing and return false until the mount
 * exists, and the destructor detaches the mount.
 */
#include "support/small_tmpfs.h"

#include <QByteArray>
#include <QFile>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

namespace {
// The single file name that fill() grows and unfill() removes.
const QString kFiller = QStringLiteral(".filler");
}

bool SmallTmpfs::enterPrivateMounts()
{
#ifdef Q_OS_LINUX
    // The static local runs unshare and the private remount at most once per process; later calls
    // return the first outcome.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        // Mounts made from here on stay in this namespace.
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
#else
    return false;
#endif
}

SmallTmpfs::SmallTmpfs(qint64 bytes) : m_bytes(bytes)
{
#ifdef Q_OS_LINUX
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    if (!enterPrivateMounts()) {
        m_why = QStringLiteral("no mount namespace of our own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // size caps the tmpfs at the requested bytes, for example 1048576 for a 1 MiB disk, and
    // mode=0700 gives the mount root owner-only permissions.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_why = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
#else
    m_why = QStringLiteral("tmpfs mounts are Linux only");
#endif
}

SmallTmpfs::~SmallTmpfs()
{
#ifdef Q_OS_LINUX
    // MNT_DETACH unmounts lazily, so the call succeeds while files there are still open. m_dir's
    // own destructor runs after this body and removes the folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
#endif
}

bool SmallTmpfs::fill(qint64 leaveFree)
{
#ifdef Q_OS_LINUX
    struct statvfs info {};
    if (!m_mounted || ::statvfs(QFile::encodeName(m_dir.path()).constData(), &info) != 0)
        return false;
    // Free space is the blocks available to unprivileged users times the fragment size; 256 blocks
    // of 4096 bytes give 1048576 bytes.
    const qint64 available = qint64(info.f_bavail) * qint64(info.f_frsize);
    const qint64 take = available - leaveFree;
    // When no more than leaveFree is free already, there is nothing to take, and that counts as
    // success.
    if (take <= 0)
        return true;
    QFile filler(m_dir.filePath(kFiller));
    // Append lets a later fill add to an existing filler instead of truncating it and releasing
    // its space.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // The whole block is built in memory at once, and success means every byte was written.
    return filler.write(QByteArray(take, 'f')) == take;
#else
    Q_UNUSED(leaveFree);
    return false;
#endif
}

void SmallTmpfs::unfill() { QFile::remove(m_dir.filePath(kFiller)); }

bool SmallTmpfs::setReadOnly(bool readOnly)
{
#ifdef Q_OS_LINUX
    if (!m_mounted)
        return false;
    // Passing false remounts read-write. Both directions repeat the size and mode options of the
    // first mount.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    const QByteArray options = "size=" + QByteArray::number(m_bytes) + ",mode=0700";
    return ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", flags, options.constData()) == 0;
#else
    Q_UNUSED(readOnly);
    return false;
#endif
}
