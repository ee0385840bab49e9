#pragma once

#include "models/server.h"
#include "platform/json/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class SecretStore;

// The last server list, kept for a client without network. A subscription
// can list tens of thousands of nodes (megabytes), far more than a keychain
// is made for, so the secret store keeps only a random key and the list lives
// in an owner-only file encrypted with it (AES-256-GCM). Without the key the
// file is worth nothing, and a lost key simply means no cache.
//
// File: "OSC1", a 32-byte keyed digest of the plaintext (so an unchanged list
// is known without decrypting), a 12-byte nonce, the ciphertext of the JSON
// array of server maps, a 16-byte tag; the first 36 bytes are authenticated
// with it.
//
// Earlier versions kept the JSON array itself in the secret store under
// `orvex_servers_cache`; such an entry is still read, moved into the file
// and removed, so an upgrade keeps the cache.
class ServersCache {
public:
    // Constant data, so other files' static keys may be made from them.
    static constexpr char keyKey[] = "orvex_servers_cache_key";
    static constexpr char legacyKey[] = "orvex_servers_cache";

    ServersCache(std::shared_ptr<SecretStore> secrets, QString path);

    // Writes the servers' maps unless the file already holds this very list;
    // true when it wrote. The work starts on a later turn of the event loop
    // (encoding tens of thousands of nodes takes a while), so a caller that
    // does not wait goes on at once. A newer save or a clear() after this
    // call wins: this one then writes nothing. Failures (secret store, disk)
    // reach the caller; the file stays as it was.
    QCoro::Task<bool> save(QList<Server> servers);
    // The cached maps, or none (no cache, no key, a file that does not
    // decrypt or parse, a failing secret store: each logged, never thrown).
    QCoro::Task<std::optional<QList<Json>>> load();
    // Removes the file, the key and an old-format entry; failures reach the
    // caller.
    QCoro::Task<void> clear();
    // The secret store was emptied behind this object's back.
    void forgetKey() { m_key.reset(); }

    QString path() const { return m_path; }

private:
    // The stored key; with `create`, a new one is made and stored when there
    // is none. None when there is none, or when `generation` went stale.
    QCoro::Task<std::optional<QByteArray>> _key(bool create, quint64 generation);
    QCoro::Task<std::optional<QList<Json>>> _loadLegacy();
    QCoro::Task<void> _removeLegacy();

    std::shared_ptr<SecretStore> m_secrets;
    QString m_path;
    std::optional<QByteArray> m_key;
    // Bumped by every save and clear: the latest one wins.
    quint64 m_generation = 0;
    bool m_legacyRemoved = false;
};
