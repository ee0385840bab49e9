#pragma once

#include "platform/async/one_shot.h"
#include "platform/installer/installer_launcher.h"
#include "services/update_installer.h"

#include <QStringList>

#include <memory>
#include <optional>

// An installer launcher that records instead of asking the operating system:
// verify() accepts every file unless `refusal` holds a reason, and
// startDetached() records the path. Both append to `events` (shared, so a
// test can put other steps in the same order), as "verify <path>" and
// "start <path>". With `hold` set, verify() gives its verdict only once the
// test delivers into it.
class FakeInstallerLauncher : public InstallerLauncher {
public:
    // False plays a platform that installs nothing (Linux).
    bool installs = true;
    std::optional<QString> refusal;
    std::optional<OneShot<bool>> hold;
    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
    QStringList started;

    bool canInstall() const override { return installs; }
    QCoro::Task<void> verify(QString path) override;
    QCoro::Task<void> startDetached(QString path) override;
};

// An updater over a fake launcher, for the tests of the download and the
// dialog: releasing the network counts in `releases` and appends "network
// released" to the launcher's events (after `releaseDelayMs`), ending the
// program records its code in `exits`. With `releaseHold` set, releasing
// appends "network releasing" and waits until the test delivers into it (a
// slow release). The rig outlives its installers.
struct InstallerRig {
    std::shared_ptr<FakeInstallerLauncher> launcher = std::make_shared<FakeInstallerLauncher>();
    QList<int> exits;
    int releases = 0;
    std::optional<OneShot<bool>> releaseHold;

    std::shared_ptr<UpdateInstaller> installer(const QString &tempFolder, UpdateInstaller::Limits limits = {},
                                               int releaseDelayMs = 0);
};
