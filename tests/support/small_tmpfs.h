#pragma once

#include <QString>
#include <QTemporaryDir>

// A small file system that fills up, for tests of full and read-only disks:
// a tmpfs of a given size mounted on a fresh temporary folder, inside a
// mount namespace of the test process's own, so nothing outside the test
// sees it. Linux only, and only where the process may mount (root); else
// isValid() is false and why() says so, and the test skips.
//
// Threads share the namespace of the thread that made them: a test whose
// workers must see the mount calls enterPrivateMounts() before any thread
// exists (a static initialiser of the test file).
class SmallTmpfs {
public:
    static bool enterPrivateMounts();

    explicit SmallTmpfs(qint64 bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool isValid() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Takes all but about `leaveFree` bytes with a filler file.
    bool fill(qint64 leaveFree);
    // Gives the filler's space back.
    void unfill();
    bool setReadOnly(bool readOnly);

private:
    QTemporaryDir m_dir;
    qint64 m_bytes;
    bool m_mounted = false;
    QString m_why;
};
