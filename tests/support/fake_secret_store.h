#pragma once

#include "platform/async/one_shot.h"
#include "platform/secret_store/memory_secret_store.h"

#include <QList>
#include <QStringList>

// In-memory secret store whose operations can be made to fail, and which
// records every call as "read:key", "write:key", "remove:key", "removeAll".
// Values are never recorded.
class FakeSecretStore : public SecretStore {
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

    // A slow keyring: while held, every operation waits (after recording its
    // call) until release(), which lets all waiting ones go on.
    void hold() { m_held = true; }
    void release();
    int waiting() const { return int(m_waiting.size()); }

    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    // Direct access without recording or failures.
    QMap<QString, QString> entries() const { return m_entries; }
    void setEntry(const QString &key, const QString &value) { m_entries.insert(key, value); }
    bool contains(const QString &key) const { return m_entries.contains(key); }

private:
    QCoro::Task<void> gate();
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
    bool m_held = false;
    QList<OneShot<bool>> m_waiting;
    SecretStoreError::Kind m_kind = SecretStoreError::Kind::Failed;
};
