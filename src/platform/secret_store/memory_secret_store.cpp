/*
 * Implements the SecretStore operations over one in-memory QMap; no operation suspends, so each
 * task completes as soon as it is awaited.
 */
#include "platform/secret_store/memory_secret_store.h"

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value)
{
    // insert replaces any value already stored under the key.
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key)
{
    m_entries.remove(key);
    co_return;
}

QCoro::Task<void> MemorySecretStore::removeAll()
{
    m_entries.clear();
    co_return;
}
