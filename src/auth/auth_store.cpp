/*
 * Keeps the login state in a secret store and a preferences store and holds only its clock and the
 * server list cache. Token, e-mail and subscription cache go through _read/_write, which wipe the
 * whole secret store when it fails. The user cache is read and written directly, so its failures
 * reach the caller. Login expiry lives in preferences and is checked against the injected clock.
 * The server list is handed to ServersCache, which shares the secret store.
 */
#include "auth/auth_store.h"

#include "auth/servers_cache.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "platform/preferences/preferences_store.h"
#include "platform/secret_store/secret_store.h"

#include <QDateTime>
#include <QStandardPaths>

const QString AuthStore::tokenKey = QStringLiteral("orvex_auth_token");
const QString AuthStore::emailKey = QStringLiteral("orvex_email");
const QString AuthStore::subCacheKey = QStringLiteral("orvex_sub_cache");
const QString AuthStore::userCacheKey = QStringLiteral("orvex_user_cache");
// Taken from ServersCache's constants so both classes name the same entries.
const QString AuthStore::serversCacheKey = QString::fromLatin1(ServersCache::legacyKey);
const QString AuthStore::serversCacheKeyKey = QString::fromLatin1(ServersCache::keyKey);
const QString AuthStore::loginExpiryKey = QStringLiteral("orvex_login_expiry");

QStringList AuthStore::secretKeys()
{
    // The expiry key is left out: it lives in preferences, not the secret store.
    return {tokenKey, emailKey, subCacheKey, userCacheKey, serversCacheKey, serversCacheKeyKey};
}

QString AuthStore::defaultServersCachePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/orvex_servers_cache.bin");
}

AuthStore::AuthStore(std::shared_ptr<SecretStore> secrets, std::shared_ptr<PreferencesStore> preferences, Clock nowMs,
                     QString serversCachePath)
    : m_secrets(std::move(secrets)), m_preferences(std::move(preferences)), m_now(std::move(nowMs))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (serversCachePath.isEmpty())
        serversCachePath = defaultServersCachePath();
    // The cache gets the same secret store, which is why wiping that store must also reset the
    // cache's key.
    m_serversCache = std::make_unique<ServersCache>(m_secrets, serversCachePath);
}

AuthStore::~AuthStore() = default;

QCoro::Task<std::optional<QString>> AuthStore::_read(QString key)
{
    try {
        co_return co_await m_secrets->read(key);
    } catch (const std::exception &e) {
        // A store we cannot read is emptied: a half-readable login is worse
        // than signing in again.
        qCDebug(lcAuth).noquote() << "[auth] secret store read failed, clearing it:" << exceptionText(e);
    }
    // Reached only after a failed read: the store is wiped and the caller sees the key as absent.
    co_await _nukeSecureStorage();
    co_return std::nullopt;
}

QCoro::Task<void> AuthStore::_write(QString key, QString value)
{
    try {
        co_await m_secrets->write(key, value);
        co_return;
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] secret store write failed, clearing it and retrying:" << exceptionText(e);
    }
    // The store is wiped and the write retried once; a second failure is only logged, so the
    // caller never sees an error but the value may be lost.
    co_await _nukeSecureStorage();
    try {
        co_await m_secrets->write(key, value);
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] secret store write failed again:" << exceptionText(e);
    }
}

QCoro::Task<void> AuthStore::_del(QString key)
{
    try {
        // Delete failures are only logged; unlike read and write they never wipe the store.
        co_await m_secrets->remove(key);
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] secret store delete failed:" << exceptionText(e);
    }
}

QCoro::Task<void> AuthStore::_nukeSecureStorage()
{
    // removeAll also drops the cache's key entry, so the key held in memory is dropped first
    // rather than left to seal files with a key that is no longer stored.
    m_serversCache->forgetKey();
    try {
        co_await m_secrets->removeAll();
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] secret store could not be cleared:" << exceptionText(e);
    }
}

QCoro::Task<void> AuthStore::saveToken(QString token) { co_await _write(tokenKey, token); }

QCoro::Task<void> AuthStore::saveEmail(QString email) { co_await _write(emailKey, email.trimmed().toLower()); }

QCoro::Task<std::optional<QString>> AuthStore::getToken() { co_return co_await _read(tokenKey); }

QCoro::Task<std::optional<QString>> AuthStore::getEmail() { co_return co_await _read(emailKey); }

QCoro::Task<void> AuthStore::refreshLoginExpiry()
{
    // E.g. a clock at 1,000,000 ms stores 2,593,000,000.
    m_preferences->setInt(loginExpiryKey, m_now() + loginLifetimeMs);
    co_return;
}

QCoro::Task<bool> AuthStore::isLoginExpired()
{
    const std::optional<qint64> expiry = m_preferences->getInt(loginExpiryKey);
    // A missing expiry counts as not expired, and an expiry equal to now still counts as valid.
    co_return expiry &&*expiry < m_now();
}

QCoro::Task<bool> AuthStore::isLoggedIn()
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        co_return false;
    if (!co_await isLoginExpired())
        co_return true;
    // An expired login is cleared completely before false is returned.
    co_await logout();
    co_return false;
}

QCoro::Task<void> AuthStore::cacheAuthState(UserInfo user, SubscribeInfo subscribeInfo)
{
    // A failing user write throws here, before the subscription is written.
    co_await m_secrets->write(userCacheKey, QString::fromUtf8(dumpJson(user.toCacheJson())));
    co_await _write(subCacheKey, QString::fromUtf8(dumpJson(subscribeInfo.toCacheJson())));
}

QCoro::Task<std::pair<std::optional<UserInfo>, std::optional<SubscribeInfo>>> AuthStore::getCachedAuthState()
{
    using Pair = std::pair<std::optional<UserInfo>, std::optional<SubscribeInfo>>;
    try {
        // Read directly, so a failure lands in the SecretStoreError handler without a wipe; the
        // subscription read below wipes the store instead.
        const std::optional<QString> userText = co_await m_secrets->read(userCacheKey);
        const std::optional<QString> subText = co_await _read(subCacheKey);
        // Both entries are needed; either one missing gives an empty pair.
        if (!userText || !subText)
            co_return Pair{};
        const Json userJson = parseJson(userText->toUtf8());
        const Json subJson = parseJson(subText->toUtf8());
        if (!userJson.is_object() || !subJson.is_object())
            co_return Pair{};
        co_return Pair{UserInfo::fromCacheJson(userJson), SubscribeInfo::fromCacheJson(subJson)};
    } catch (const SecretStoreError &e) {
        qCDebug(lcAuth).noquote() << "[auth] cached account unreadable:" << exceptionText(e);
    } catch (const std::exception &) {
        // Parse errors quote the text they choked on: cached data stays out of the log.
        qCDebug(lcAuth).noquote() << "[auth] cached account unreadable";
    }
    co_return Pair{};
}

QCoro::Task<bool> AuthStore::saveServersCache(QList<Server> servers)
{
    co_return co_await m_serversCache->save(std::move(servers));
}

QCoro::Task<std::optional<QList<Json>>> AuthStore::getServersCache() { co_return co_await m_serversCache->load(); }

QCoro::Task<void> AuthStore::logout()
{
    // _del only logs, so a failed token delete still lets the rest run; errors from clearCache
    // reach the caller.
    co_await _del(tokenKey);
    co_await _del(emailKey);
    co_await clearCache();
}

QCoro::Task<void> AuthStore::clearCache()
{
    // This removal and the cache clear may throw, which skips the expiry and subscription removals
    // that follow.
    co_await m_secrets->remove(userCacheKey);
    co_await m_serversCache->clear();
    m_preferences->remove(loginExpiryKey);
    co_await _del(subCacheKey);
}
