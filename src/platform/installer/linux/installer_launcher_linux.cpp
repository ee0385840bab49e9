#include "platform/installer/installer_launcher.h"

namespace {

// Linux offers no operating-system check of a program's code signature, and
// starting an unchecked download is what this facility exists to prevent:
// nothing is ever started here.
class LinuxInstallerLauncher final : public InstallerLauncher {
public:
    bool canInstall() const override { return false; }

    QCoro::Task<void> verify(QString) override
    {
        throw InstallerError(QStringLiteral("Linux 系统无法校验安装包的代码签名，客户端不在 Linux 上安装更新"));
        co_return;
    }

    QCoro::Task<void> startDetached(QString) override
    {
        throw InstallerError(QStringLiteral("客户端不在 Linux 上安装更新"));
        co_return;
    }
};

} // namespace

std::unique_ptr<InstallerLauncher> InstallerLauncher::createSystem()
{
    return std::make_unique<LinuxInstallerLauncher>();
}

QString InstallerLauncher::downloadKey() { return QStringLiteral("linux"); }
