#pragma once

#include "platform/secret_store/secret_store.h"

#include <QSet>
#include <QStringList>

// Secret store over QtKeychain: the Windows credential store, or the Secret
// Service (GNOME Keyring, KWallet) on Linux. Entries live under one service
// name per application, so other applications' secrets are never touched.
//
// QtKeychain cannot enumerate a service's entries, so removeAll() deletes the
// keys named at construction plus every key written through this object.
//
// Every job runs under a time-out: without a session bus or an unlocked
// keyring some backends never answer, and the caller must not hang. A job
// that times out throws SecretStoreError::Kind::Unavailable.
class KeychainSecretStore : public SecretStore
{
public:
    static constexpr int defaultTimeoutMs = 5000;

    KeychainSecretStore(QString serviceName, QStringList knownKeys, int timeoutMs = defaultTimeoutMs);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> removeAll() override;

    QString serviceName() const { return m_service; }

private:
    QCoro::Task<std::optional<QString>> readEntry(QString key);
    QCoro::Task<void> writeEntry(QString key, QString value);
    QCoro::Task<void> removeEntry(QString key);

    QString m_service;
    QSet<QString> m_keys;
    int m_timeoutMs;
};
