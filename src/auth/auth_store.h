#pragma once

#include "models/server.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "platform/json/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class SecretStore;
class PreferencesStore;
class ServersCache;

// What must survive a restart: the panel token, the login e-mail, the login
// expiry, and the last known account and server list for offline use. Holds
// no state of its own; every operation goes to the stores.
//
// The token, the e-mail and the subscription cache go through a recovering
// path: a secret store that fails to read or write is emptied (the user then
// signs in again) rather than left half readable.
class AuthStore {
public:
    static constexpr qint64 loginLifetimeMs = 2592000000LL; // 30 days

    static const QString tokenKey;     // "orvex_auth_token"
    static const QString emailKey;     // "orvex_email"
    static const QString subCacheKey;  // "orvex_sub_cache"
    static const QString userCacheKey; // "orvex_user_cache"
    // Where the server list lived before it moved to its own file (read
    // once more and removed, see ServersCache).
    static const QString serversCacheKey;    // "orvex_servers_cache"
    static const QString serversCacheKeyKey; // "orvex_servers_cache_key"
    static const QString loginExpiryKey;     // "orvex_login_expiry" (preferences)
    // Every secret-store key this class writes (the keychain store needs them
    // to delete everything).
    static QStringList secretKeys();

    using Clock = std::function<qint64()>; // milliseconds since the epoch

    // `serversCachePath`: the encrypted server list file; empty gives the
    // default in the per-user application data folder.
    AuthStore(std::shared_ptr<SecretStore> secrets, std::shared_ptr<PreferencesStore> preferences, Clock nowMs = {},
              QString serversCachePath = {});
    ~AuthStore();
    static QString defaultServersCachePath();

    QCoro::Task<void> saveToken(QString token);
    QCoro::Task<void> saveEmail(QString email);
    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<std::optional<QString>> getEmail();

    QCoro::Task<void> refreshLoginExpiry();
    QCoro::Task<bool> isLoginExpired();
    QCoro::Task<bool> isLoggedIn();

    QCoro::Task<void> cacheAuthState(UserInfo user, SubscribeInfo subscribeInfo);
    QCoro::Task<std::pair<std::optional<UserInfo>, std::optional<SubscribeInfo>>> getCachedAuthState();

    // The servers' internal maps, one per server, in list order. Writes only
    // a list that differs from the stored one (true when it wrote), starting
    // on a later turn of the event loop; a newer save or a clearCache() after
    // the call makes it write nothing (see ServersCache).
    QCoro::Task<bool> saveServersCache(QList<Server> servers);
    QCoro::Task<std::optional<QList<Json>>> getServersCache();

    QCoro::Task<void> logout();
    QCoro::Task<void> clearCache();

    SecretStore &secretStore() const { return *m_secrets; }
    PreferencesStore &preferences() const { return *m_preferences; }

private:
    QCoro::Task<std::optional<QString>> _read(QString key);
    QCoro::Task<void> _write(QString key, QString value);
    QCoro::Task<void> _del(QString key);
    QCoro::Task<void> _nukeSecureStorage();

    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<PreferencesStore> m_preferences;
    Clock m_now;
    std::unique_ptr<ServersCache> m_serversCache;
};
