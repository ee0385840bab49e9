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

    KeychainSecretStore(QString serviceName, QStringList knownKeys, int timeoutMs = defaultTimeoutMs,
                        int chunkBytes = defaultChunkBytes);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> removeAll() override;

    QString serviceName() const { return m_service; }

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

    QString m_service;
    QSet<QString> m_keys;
    int m_timeoutMs;
    int m_chunkBytes;
};
