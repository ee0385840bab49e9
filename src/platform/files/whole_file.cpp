#include "platform/files/whole_file.h"

#include <QSaveFile>

namespace {

QString reasonOf(const QFileDevice &file, const char *fallback)
{
    return file.error() == QFileDevice::NoError ? QString::fromLatin1(fallback) : file.errorString();
}

} // namespace

void WholeFile::write(const QString &path, const QByteArray &bytes, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    // Unbuffered: every write reaches the system at once and its failure is
    // seen here, not in a flush inside commit() whose result is dropped.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileWriteError(path, reasonOf(file, "cannot create the file"));
    if (permissions && !file.setPermissions(*permissions)) {
        const QString reason = reasonOf(file, "cannot set the file's permissions");
        file.cancelWriting();
        throw FileWriteError(path, reason);
    }
    // The system may take part of a write without an error (the disk filling
    // up); writing the rest then fails with its reason.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const QString reason = reasonOf(file, "the write was not completed");
            file.cancelWriting();
            throw FileWriteError(path, reason);
        }
        done += qsizetype(n);
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = reasonOf(file, "the write was not completed");
        file.cancelWriting();
        throw FileWriteError(path, reason);
    }
    if (!file.commit())
        throw FileWriteError(path, reasonOf(file, "cannot replace the file"));
}
