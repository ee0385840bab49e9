/*
 * Routes every SecretStore call by m_fallback. While it is false, calls go to the primary store.
 * The first Unavailable error sets it for the rest of the run, and that call and every later one
 * use the in-memory store. Entries held by the primary are not copied into memory, so after the
 * switch, reads see only what was written since.
 */
#include "platform/secret_store/fallback_secret_store.h"

#include "platform/logging/log_categories.h"

FallbackSecretStore::FallbackSecretStore(std::unique_ptr<SecretStore> primary) : m_primary(std::move(primary))
{
    // A null primary starts in memory, so m_primary is never dereferenced.
    if (!m_primary)
        m_fallback = true;
}

void FallbackSecretStore::switchToMemory(const SecretStoreError &error)
{
    // Later Unavailable errors, such as those from operations already waiting on the keychain,
    // change nothing and log nothing.
    if (m_fallback)
        return;
    m_fallback = true;
    qCDebug(lcSecretStore).noquote() << "[secret-store] unavailable, keeping the login in memory only:"
                                     << error.message();
}

// Each operation: try the keychain unless it was given up; on "unavailable",
// give it up for the run and repeat the operation in memory. The catch block
// cannot co_await, so the switch happens after it.
QCoro::Task<std::optional<QString>> FallbackSecretStore::read(QString key)
{
    if (!m_fallback) {
        try {
            co_return co_await m_primary->read(key);
        } catch (const SecretStoreError &e) {
            // AccessDenied and Failed errors are rethrown unchanged and leave the primary in use.
            if (e.kind() != SecretStoreError::Kind::Unavailable)
                throw;
            switchToMemory(e);
        }
    }
    co_return co_await m_memory.read(key);
}

QCoro::Task<void> FallbackSecretStore::write(QString key, QString value)
{
    if (!m_fallback) {
        try {
            co_await m_primary->write(key, value);
            // Returning here keeps a successful keychain write from also reaching the memory
            // store.
            co_return;
        } catch (const SecretStoreError &e) {
            if (e.kind() != SecretStoreError::Kind::Unavailable)
                throw;
            switchToMemory(e);
        }
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<void> FallbackSecretStore::remove(QString key)
{
    if (!m_fallback) {
        try {
            co_await m_primary->remove(key);
            co_return;
        } catch (const SecretStoreError &e) {
            if (e.kind() != SecretStoreError::Kind::Unavailable)
                throw;
            switchToMemory(e);
        }
    }
    co_await m_memory.remove(key);
}

QCoro::Task<void> FallbackSecretStore::removeAll()
{
    if (!m_fallback) {
        try {
            co_await m_primary->removeAll();
            co_return;
        } catch (const SecretStoreError &e) {
            if (e.kind() != SecretStoreError::Kind::Unavailable)
                throw;
            switchToMemory(e);
        }
    }
    co_await m_memory.removeAll();
}
