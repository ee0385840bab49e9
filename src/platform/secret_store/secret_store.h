#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// Failure of the secret store itself (backend missing, access refused, I/O).
// A key that is simply absent is not a failure: read() gives std::nullopt.
class SecretStoreError : public std::runtime_error {
public:
    enum class Kind {
        Unavailable,  // no keyring / session bus / backend, or the backend did not answer in time
        AccessDenied, // the user or the system refused access
        Failed,       // any other failure of the backend
    };

    SecretStoreError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
    {
    }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

// A per-user string key-value store protected by the operating system.
// All operations are asynchronous (the keychain backends are) and throw
// SecretStoreError on failure. Parameters are taken by value because they
// must outlive the first suspension.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored value, or std::nullopt when the key has no entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the entry.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Deletes the entry; a key without an entry is not a failure.
    virtual QCoro::Task<void> remove(QString key) = 0;
    // Deletes every entry of this application (never another application's).
    // Tries every entry; the first failure is thrown after all were tried.
    virtual QCoro::Task<void> removeAll() = 0;
};
