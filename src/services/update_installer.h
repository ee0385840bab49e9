#pragma once

#include "platform/http/http_cancel_token.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class InstallerLauncher;
class TunnelServiceBase;

// A failed download or installation step; the message is the Chinese text
// the update dialog shows after "下载失败：".
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The updater's work after the user said yes: the installer is downloaded
// into the temporary folder, its code signature checked by the operating
// system, the tunnel taken down (so the system proxy no longer points at a
// port about to close), the installer started and the program ended.
//
// The download is bounded: no data for `stallTimeoutMs` or more than
// `maxBytes` fails it, and so does a body shorter than its announced length.
// It is written to "<installer>.part" and renamed over the installer's name
// only when complete, so a failed download never leaves a file that looks
// whole, and an older installer there is replaced, never appended to.
class UpdateInstaller {
public:
    struct Limits {
        int connectTimeoutMs = 15000;
        int stallTimeoutMs = 30000;
        qint64 maxBytes = 1024LL * 1024 * 1024;
    };
    // (received bytes, total bytes or a value <= 0 when the server gave none)
    using Progress = std::function<void(qint64, qint64)>;
    // Disconnects the tunnel and completes once the system proxy is cleared.
    using ReleaseNetwork = std::function<QCoro::Task<void>()>;
    // The release the program uses: disconnects `tunnel` and waits (bounded)
    // until its system proxy settings are really put back.
    static QCoro::Task<void> releaseTunnel(std::shared_ptr<TunnelServiceBase> tunnel);
    using Exit = std::function<void(int)>;

    UpdateInstaller(std::shared_ptr<InstallerLauncher> launcher, ReleaseNetwork releaseNetwork, Exit exit,
                    QString tempFolder, Limits limits);
    UpdateInstaller(std::shared_ptr<InstallerLauncher> launcher, ReleaseNetwork releaseNetwork, Exit exit);

    // The installer's file for `url` (see UpdateChecker::installerPath).
    QString installerPathFor(const QString &url) const;
    // False where the launcher installs nothing: nothing is downloaded then.
    bool canInstall() const;

    // Downloads `url` and gives the installer's path. Throws UpdateError;
    // `cancel` ends the download with "下载已取消". Where nothing can be
    // installed it fails at once and writes nothing.
    QCoro::Task<QString> download(QString url, Progress progress, HttpCancelToken cancel = {});
    // Verifies the file, releases the network, starts the installer detached
    // and ends the program with code 0. Throws UpdateError or
    // InstallerError; nothing is started when the verification fails, and
    // the refused file is removed.
    QCoro::Task<void> install(QString path);

    const Limits &limits() const { return m_limits; }

private:
    std::shared_ptr<InstallerLauncher> m_launcher;
    ReleaseNetwork m_releaseNetwork;
    Exit m_exit;
    QString m_tempFolder;
    Limits m_limits;
};
