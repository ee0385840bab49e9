/*
 * Decides whether the remote configuration offers an update, and names the installer's local file.
 * offerFor gives no offer unless there is a non-empty latest version, _isNewer ranks it above the
 * running version, and a non-empty URL sits under this platform's download key. Only when all
 * three hold does it fill an UpdateOffer, with an empty message when the configuration has none.
 */
#include "services/update_checker.h"

#include "config/remote_config.h"
#include "platform/installer/installer_launcher.h"

#include <QDir>
#include <QStringList>

bool UpdateChecker::_isNewer(const QString &latest, const QString &current)
{
    const QStringList a = latest.split(QLatin1Char('.'));
    const QStringList b = current.split(QLatin1Char('.'));
    auto piece = [](const QStringList &pieces, int i) -> qlonglong {
        if (i >= pieces.size())
            return 0;
        bool ok = false;
        const qlonglong value = pieces.at(i).toLongLong(&ok);
        return ok ? value : 0;
    };
    // For example, "1.10" against "1.9.5" compares 1 with 1, then 10 with 9, and returns true.
    // "1.2.x" against "1.2" counts both third pieces as 0 and goes on.
    for (int i = 0; i < 3; ++i) {
        const qlonglong x = piece(a, i), y = piece(b, i);
        if (x != y)
            return x > y;
    }
    // Equal in all three pieces is not newer, so the running version itself never produces an
    // offer.
    return false;
}

std::optional<QString> UpdateChecker::_platformUrl(const RemoteConfig &config)
{
    const auto it = config.downloadUrls.constFind(InstallerLauncher::downloadKey());
    if (it == config.downloadUrls.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<UpdateOffer> UpdateChecker::offerFor(const RemoteConfig &config, const QString &current)
{
    if (!config.latestVersion || config.latestVersion->isEmpty())
        return std::nullopt;
    if (!_isNewer(*config.latestVersion, current))
        return std::nullopt;
    const std::optional<QString> url = _platformUrl(config);
    if (!url || url->isEmpty())
        return std::nullopt;
    return UpdateOffer{*config.latestVersion, current, config.updateMessage.value_or(QString()), *url,
                       config.forceUpdate};
}

QString UpdateChecker::installerPath(const QString &downloadUrl, const QString &tempFolder)
{
    const bool msi = downloadUrl.toLower().endsWith(QLatin1String(".msi"));
    return QDir(tempFolder)
        .filePath(QStringLiteral("wendmark_update") + (msi ? QStringLiteral(".msi") : QStringLiteral(".exe")));
}
