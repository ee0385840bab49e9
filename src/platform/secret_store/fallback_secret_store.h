#pragma once

#include "platform/secret_store/memory_secret_store.h"

#include <memory>

// Uses the primary store (the system keychain) until it reports that it is
// unavailable (SecretStoreError::Kind::Unavailable); from then on, for the
// rest of the run, every operation goes to an in-memory store, so sign-in still
// works without being remembered. Other failures reach the caller unchanged.
class FallbackSecretStore : public SecretStore {
public:
    explicit FallbackSecretStore(std::unique_ptr<SecretStore> primary);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> removeAll() override;

    // True once the primary store was given up for this run.
    bool usingFallback() const { return m_fallback; }

private:
    void switchToMemory(const SecretStoreError &error);

    std::unique_ptr<SecretStore> m_primary;
    MemorySecretStore m_memory;
    bool m_fallback = false;
};
