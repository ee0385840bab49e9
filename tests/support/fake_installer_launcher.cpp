#include "support/fake_installer_launcher.h"

QCoro::Task<void> FakeInstallerLauncher::verify(QString path)
{
    events->append(QStringLiteral("verify ") + path);
    if (hold) {
        const OneShot<bool> gate = *hold;
        co_await gate;
    }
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
