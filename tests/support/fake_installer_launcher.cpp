/*
 * Implements the fake launcher's recorded steps and the network release that InstallerRig gives
 * each installer it builds. All of them append to the launcher's shared event list.
 */
#include "support/fake_installer_launcher.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace {

// Runs when the installer releases the network. It first waits the delay and then, if the rig
// holds, the test's gate, and only then counts the release.
QCoro::Task<void> releaseNetwork(InstallerRig *rig, int delayMs)
{
    if (delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    if (rig->releaseHold) {
        rig->launcher->events->append(QStringLiteral("network releasing"));
        const OneShot<bool> gate = *rig->releaseHold;
        co_await gate;
    }
    ++rig->releases;
    rig->launcher->events->append(QStringLiteral("network released"));
}

} // namespace

QCoro::Task<void> FakeInstallerLauncher::verify(QString path)
{
    events->append(QStringLiteral("verify ") + path);
    if (hold) {
        const OneShot<bool> gate = *hold;
        co_await gate;
    }
    // The refusal is thrown only after a held gate was delivered, so a held verify can still end
    // in refusal.
    if (refusal)
        throw InstallerError(*refusal);
    co_return;
}

QCoro::Task<void> FakeInstallerLauncher::startDetached(QString path)
{
    events->append(QStringLiteral("start ") + path);
    started << path;
    co_return;
}

std::shared_ptr<UpdateInstaller> InstallerRig::installer(const QString &tempFolder, UpdateInstaller::Limits limits,
                                                         int releaseDelayMs)
{
    // The callbacks capture the rig by pointer, so the rig must outlive each installer built here.
    return std::make_shared<UpdateInstaller>(
        launcher, [this, releaseDelayMs] { return releaseNetwork(this, releaseDelayMs); },
        [this](int code) { exits << code; }, tempFolder, limits);
}
