#pragma once

#include "platform/secret_store/memory_secret_store.h"

#include <QStringList>

// In-memory secret store whose operations can be made to fail, and which
// records every call as "read:key", "write:key", "remove:key", "removeAll".
// Values are never recorded.
class FakeSecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> removeAll() override;

    // While set, the operation throws SecretStoreError(kind) (default Failed).
    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    void setFailRemoves(bool fail) { m_failRemoves = fail; }
    void setFailRemoveAll(bool fail) { m_failRemoveAll = fail; }
    void setFailureKind(SecretStoreError::Kind kind) { m_kind = kind; }
    // Fail only the next n writes (then succeed), e.g. to test a retry.
    void failNextWrites(int n) { m_failWritesLeft = n; }
    // Fail only operations on this key (empty: all keys).
    void setFailingKey(const QString &key) { m_failingKey = key; }

    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    // Direct access without recording or failures.
    QMap<QString, QString> entries() const { return m_entries; }
    void setEntry(const QString &key, const QString &value) { m_entries.insert(key, value); }
    bool contains(const QString &key) const { return m_entries.contains(key); }

private:
    bool failsFor(const QString &key, bool flag) const;
    void fail(const QString &what) const;

    QMap<QString, QString> m_entries;
    QStringList m_calls;
    bool m_failReads = false;
    bool m_failWrites = false;
    bool m_failRemoves = false;
    bool m_failRemoveAll = false;
    int m_failWritesLeft = 0;
    QString m_failingKey;
    SecretStoreError::Kind m_kind = SecretStoreError::Kind::Failed;
};
