#pragma once

#include <QString>

#include <optional>

class RemoteConfig;

// What the update dialog offers: the remote configuration's newer version
// against the running one.
struct UpdateOffer {
    QString latestVersion;
    QString currentVersion;
    QString message; // "" when the configuration has none
    QString downloadUrl;
    bool forced = false;
};

// The version check of the updater, shared by the dialog and its tests.
class UpdateChecker {
public:
    // The first three dot-separated pieces compared as decimal numbers, a
    // piece that does not parse or is missing counting as 0; pieces after
    // the third are ignored.
    static bool _isNewer(const QString &latest, const QString &current);
    // This platform's entry of RemoteConfig.downloadUrls ("windows", or
    // "linux" where the client runs there), none when absent.
    static std::optional<QString> _platformUrl(const RemoteConfig &config);
    // The offer when the configuration names a newer version than `current`
    // and a download URL for this platform; none otherwise.
    static std::optional<UpdateOffer> offerFor(const RemoteConfig &config, const QString &current);
    // The temporary folder, then "wendmark_update", then ".msi" when the URL,
    // lower-cased, ends with ".msi", else ".exe".
    static QString installerPath(const QString &downloadUrl, const QString &tempFolder);
};
