#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <stdexcept>

// A file write that did not complete. reason() is the operating system's
// text ("No space left on device", "Permission denied", ...).
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(QString path, QString reason)
        : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), m_path(std::move(path)),
          m_reason(std::move(reason))
    {
    }
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// Replaces a file as a whole: the bytes go to a new file beside it, which
// takes the old one's place only once every byte was accepted by the
// system; until then, and after any failure, the old file stays as it was.
//
// Checks each write itself. Qt's QSaveFile::commit() alone does not
// suffice: a buffered write that fails only at the final flush (a full
// disk) leaves commit() returning true with the file cut short and the old
// one gone.
class WholeFile {
public:
    WholeFile() = delete;
    // `permissions` are set on the new file before any byte reaches it.
    // Throws FileWriteError.
    static void write(const QString &path, const QByteArray &bytes,
                      std::optional<QFileDevice::Permissions> permissions = std::nullopt);
};
