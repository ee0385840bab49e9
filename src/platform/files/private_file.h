#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <stdexcept>

// A file of the current user's that nobody else may read (cached account
// data). Failures carry the operating system's reason.
class PrivateFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PrivateFile {
public:
    // Replaces the file as a whole: readers see the old or the new content,
    // never a part. The folder is made when missing (owner-only); the file is
    // owner read/write before any byte reaches it (on Windows: made with an
    // access list that lets the current user alone in and inherits nothing
    // from the folder, so it is private wherever it lies).
    static void write(const QString &path, const QByteArray &bytes);
    // At most `count` bytes from the start; none when the file is missing.
    static std::optional<QByteArray> read(const QString &path, qint64 count = -1);
    // A missing file is not a failure.
    static void remove(const QString &path);
};
