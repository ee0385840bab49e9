#pragma once

#include "platform/secret_store/secret_store.h"

#include <QSet>
#include <QStringList>

#include <memory>

namespace QKeychain {
class Job;
}

// Secret store over QtKeychain: the Windows credential store, or the Secret
// Service (GNOME Keyring, KWallet) on Linux. Entries live under one service
// name per application, so other applications' secrets are never touched.
//
// The Secret Service keeps each service's entries apart by itself. The
// Windows credential backend names an entry by its key alone, one name space
// for every program of the user, so there each entry is named
// "<service>/<key>" (EntryNames::servicePrefixed). Entries an earlier
// version wrote under the bare key are moved to their new name the first
// time this object reads the key, and removed when it writes or removes it
// before that.
//
// QtKeychain cannot enumerate a service's entries, so removeAll() deletes the
// keys named at construction plus every key written through this object.
//
// The Windows credential store holds at most 2560 bytes per entry, and the
// cached server list is larger, so a value longer than chunkBytes (UTF-8) is
// kept in parts "<key>#1".."<key>#N" with "<key>" naming the count. The same
// layout is used on every platform so it is exercised by the Linux tests.
//
// Every job runs under a time-out: without a session bus or an unlocked
// keyring some backends never answer, and the caller must not hang. A job
// that times out throws SecretStoreError::Kind::Unavailable.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr int defaultTimeoutMs = 5000;
    static constexpr int defaultChunkBytes = 2048;

    enum class EntryNames {
        key,             // an entry is named by its key
        servicePrefixed, // "<service>/<key>"; an entry under the bare key is moved there
    };
    // What this platform's backend needs: servicePrefixed on Windows.
    static EntryNames platformEntryNames();

    KeychainSecretStore(QString serviceName, QStringList knownKeys, int timeoutMs = defaultTimeoutMs,
                        int chunkBytes = defaultChunkBytes, EntryNames names = platformEntryNames());

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> removeAll() override;

    QString serviceName() const { return m_service; }
    // The backend's name of the entry of `key`.
    QString entryName(const QString &key) const;

private:
    struct JobDeleter {
        void operator()(QKeychain::Job *job) const;
    };
    QCoro::Task<std::unique_ptr<QKeychain::Job, JobDeleter>> runJob(QKeychain::Job *job, QString key,
                                                                    const char *operation);
    // One keychain job each.
    QCoro::Task<std::optional<QByteArray>> readEntry(QString key);
    QCoro::Task<void> writeEntry(QString key, QByteArray value);
    QCoro::Task<void> removeEntry(QString key);
    // Number of parts the stored entry head names (0: not split).
    static int partCount(const std::optional<QByteArray> &head);
    // A value in the layout above (head and parts), under the entry name `name`.
    QCoro::Task<std::optional<QString>> readValue(QString name);
    QCoro::Task<void> writeValue(QString name, QString value);
    QCoro::Task<void> removeValue(QString name);
    // True once per key when entries may still lie under the bare key.
    bool takeLegacyCheck(const QString &key);

    QString m_service;
    QSet<QString> m_keys;
    int m_timeoutMs;
    int m_chunkBytes;
    EntryNames m_names;
    QSet<QString> m_legacyChecked;
};
