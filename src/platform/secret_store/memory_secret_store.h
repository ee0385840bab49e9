#pragma once

#include "platform/secret_store/secret_store.h"

#include <QMap>

// Secret store held in memory for the life of the object: used by tests and
// as the stand-in when the system keychain is unavailable, so the client still
// works, only without a login that survives a restart.
class MemorySecretStore : public SecretStore {
public:
    MemorySecretStore() = default;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> removeAll() override;

    // Synchronous views for tests and diagnostics.
    QMap<QString, QString> entries() const { return m_entries; }
    bool contains(const QString &key) const { return m_entries.contains(key); }

private:
    QMap<QString, QString> m_entries;
};
