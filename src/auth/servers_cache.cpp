#include "auth/servers_cache.h"

#include "platform/crypto/crypto.h"
#include "platform/errors/exception_text.h"
#include "platform/files/private_file.h"
#include "platform/logging/log_categories.h"
#include "platform/secret_store/secret_store.h"

#include <QCoroTimer>

#include <chrono>

namespace {

const QByteArray kMagic = QByteArrayLiteral("OSC1");
constexpr qsizetype kDigestBytes = 32;
constexpr qsizetype kHeaderBytes = 4 + kDigestBytes; // authenticated, readable without the key
constexpr qsizetype kNonceBytes = 12;
constexpr qsizetype kTagBytes = 16;

// One stored secret, two keys: the cipher's and the digest's.
QByteArray cipherKey(const QByteArray &secret)
{
    return Crypto::hmacSha256(secret, QByteArrayLiteral("orvex servers cache: cipher"));
}

QByteArray digestKey(const QByteArray &secret)
{
    return Crypto::hmacSha256(secret, QByteArrayLiteral("orvex servers cache: digest"));
}

QByteArray header(const QByteArray &secret, const QByteArray &plain)
{
    return kMagic + Crypto::hmacSha256(digestKey(secret), plain);
}

QByteArray seal(const QByteArray &secret, const QByteArray &head, const QByteArray &plain)
{
    const QByteArray nonce = Crypto::randomBytes(kNonceBytes);
    const auto [cipher, tag] = Crypto::aesGcmEncrypt(cipherKey(secret), nonce, plain, head);
    return head + nonce + cipher + tag;
}

// Throws CryptoError for a file that was not sealed with this key.
QByteArray open(const QByteArray &secret, const QByteArray &file)
{
    if (file.size() < kHeaderBytes + kNonceBytes + kTagBytes || !file.startsWith(kMagic))
        throw CryptoError("not a servers cache file");
    const QByteArray head = file.left(kHeaderBytes);
    const QByteArray nonce = file.mid(kHeaderBytes, kNonceBytes);
    const qsizetype cipherBytes = file.size() - kHeaderBytes - kNonceBytes - kTagBytes;
    const QByteArray cipher = file.mid(kHeaderBytes + kNonceBytes, cipherBytes);
    const QByteArray tag = file.right(kTagBytes);
    return Crypto::aesGcmDecrypt(cipherKey(secret), nonce, cipher, tag, head);
}

// One JSON array of the servers' maps, written element by element (no copy
// of the maps).
QByteArray jsonArrayText(const QList<Server> &servers)
{
    QByteArray out;
    out.reserve(servers.size() * 256);
    out += '[';
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (i)
            out += ',';
        out += dumpJson(servers[i].raw());
    }
    out += ']';
    return out;
}

// None unless the text is a JSON array; its elements as they are.
std::optional<QList<Json>> mapsOf(const QByteArray &text)
{
    const Json list = parseJson(text);
    if (!list.is_array())
        return std::nullopt;
    QList<Json> maps;
    maps.reserve(qsizetype(list.size()));
    for (const Json &item : list)
        maps << item;
    return maps;
}

} // namespace

ServersCache::ServersCache(std::shared_ptr<SecretStore> secrets, QString path)
    : m_secrets(std::move(secrets)), m_path(std::move(path))
{
}

QCoro::Task<std::optional<QByteArray>> ServersCache::_key(bool create, quint64 generation)
{
    // Returned as copies: `co_return m_key;` would move the member out (the
    // task's promise moves from any lvalue it is given).
    using Key = std::optional<QByteArray>;
    if (m_key)
        co_return Key(m_key);
    const std::optional<QString> stored = co_await m_secrets->read(QString::fromLatin1(keyKey));
    if (generation != m_generation)
        co_return std::nullopt;
    if (m_key) // another call got it meanwhile
        co_return Key(m_key);
    if (stored) {
        QByteArray secret;
        try {
            secret = Crypto::base64Decode(stored->toLatin1());
        } catch (const CryptoError &) {
            // Not a key of ours: replaced below like a missing one.
        }
        if (secret.size() == 32) {
            m_key = secret;
            co_return Key(m_key);
        }
    }
    if (!create)
        co_return std::nullopt;
    // Taken at once so that a save arriving meanwhile seals with the same key.
    m_key = Crypto::randomBytes(32);
    const QByteArray secret = *m_key;
    try {
        co_await m_secrets->write(QString::fromLatin1(keyKey), Crypto::base64Encode(secret));
    } catch (...) {
        if (m_key == secret)
            m_key.reset();
        throw;
    }
    co_return secret;
}

QCoro::Task<bool> ServersCache::save(QList<Server> servers)
{
    const quint64 generation = ++m_generation;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (generation != m_generation)
        co_return false;
    const std::optional<QByteArray> secret = co_await _key(true, generation);
    if (!secret || generation != m_generation)
        co_return false;
    const QByteArray plain = jsonArrayText(servers);
    servers.clear();
    const QByteArray head = header(*secret, plain);
    bool wrote = false;
    if (PrivateFile::read(m_path, kHeaderBytes) != head) {
        PrivateFile::write(m_path, seal(*secret, head, plain));
        wrote = true;
    }
    // The list is safe in the file: an old-format copy has had its day.
    co_await _removeLegacy();
    co_return wrote;
}

QCoro::Task<std::optional<QList<Json>>> ServersCache::load()
{
    const quint64 generation = m_generation;
    std::optional<QByteArray> secret;
    try {
        secret = co_await _key(false, generation);
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] server list cache key unreadable:" << exceptionText(e);
        co_return std::nullopt;
    }
    try {
        const std::optional<QByteArray> file = PrivateFile::read(m_path);
        if (!file)
            co_return co_await _loadLegacy();
        std::optional<QList<Json>> maps;
        if (secret) {
            try {
                maps = mapsOf(open(*secret, *file));
            } catch (const std::exception &) {
                // Parse errors quote the text they choked on: cached data stays out of the log.
                qCDebug(lcAuth).noquote() << "[auth] server list cache damaged, removed";
            }
        }
        // A file that our key does not open (damaged, or sealed with a key
        // that is gone) can never be read: it goes, so the next save is not
        // taken for unchanged.
        if (!maps && generation == m_generation)
            PrivateFile::remove(m_path);
        co_return maps;
    } catch (const PrivateFileError &e) {
        qCDebug(lcAuth).noquote() << "[auth] server list cache unreadable:" << exceptionText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<Json>>> ServersCache::_loadLegacy()
{
    std::optional<QList<Json>> maps;
    try {
        const std::optional<QString> text = co_await m_secrets->read(QString::fromLatin1(legacyKey));
        if (!text)
            co_return std::nullopt;
        maps = mapsOf(text->toUtf8());
    } catch (const SecretStoreError &e) {
        qCDebug(lcAuth).noquote() << "[auth] cached server list unreadable:" << exceptionText(e);
        co_return std::nullopt;
    } catch (const std::exception &) {
        qCDebug(lcAuth).noquote() << "[auth] cached server list unreadable";
        co_return std::nullopt;
    }
    if (!maps)
        co_return std::nullopt;
    // Moved into the file; the old entry goes once the file holds it.
    try {
        QList<Server> servers;
        servers.reserve(maps->size());
        for (const Json &map : *maps)
            servers << Server::fromJson(map);
        co_await save(std::move(servers));
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] server list cache not moved to its file:" << exceptionText(e);
    }
    co_return maps;
}

QCoro::Task<void> ServersCache::_removeLegacy()
{
    if (m_legacyRemoved)
        co_return;
    try {
        co_await m_secrets->remove(QString::fromLatin1(legacyKey));
        m_legacyRemoved = true;
    } catch (const std::exception &e) {
        // Tried again with the next save; the file is read first anyway.
        qCDebug(lcAuth).noquote() << "[auth] old server list cache not removed:" << exceptionText(e);
    }
}

QCoro::Task<void> ServersCache::clear()
{
    ++m_generation;
    m_key.reset();
    PrivateFile::remove(m_path);
    co_await m_secrets->remove(QString::fromLatin1(keyKey));
    co_await m_secrets->remove(QString::fromLatin1(legacyKey));
}
