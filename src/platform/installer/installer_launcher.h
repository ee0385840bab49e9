#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

// The operating system could not check an installer, found its signature
// wanting, or could not start it. The message says why, in Chinese, ready
// to follow "下载失败：" in the update dialog.
class InstallerError : public std::runtime_error {
public:
    explicit InstallerError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Checking and starting a downloaded installer, the two steps the updater
// takes before the program ends.
//
// verify() has the operating system check the file's code signature: it must
// be valid and chain to a root the system trusts. From then on the file is
// held open so that nobody can write to it, rename it or delete it, until
// startDetached() has started it or the object ends; startDetached() starts
// only the file that verify() accepted, detached from this process and
// without a shell (an .msi through the system's msiexec with "/i", anything
// else as the program itself).
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;

    // Windows: WinVerifyTrust and CreateProcess. Linux has no operating
    // system code-signature check, so its launcher refuses every file (the
    // client does not install updates there).
    static std::unique_ptr<InstallerLauncher> createSystem();
    // The key of this platform in the remote configuration's download URLs:
    // "windows" or "linux".
    static QString downloadKey();

    // Whether this platform installs updates at all (Linux does not: the
    // update is then fetched in the browser, never downloaded here).
    virtual bool canInstall() const { return true; }

    // Throws InstallerError with the reason when the signature is missing,
    // invalid or not trusted, or the file cannot be opened.
    virtual QCoro::Task<void> verify(QString path) = 0;
    // Throws InstallerError when `path` is not the verified file or the
    // process cannot be started.
    virtual QCoro::Task<void> startDetached(QString path) = 0;
};
