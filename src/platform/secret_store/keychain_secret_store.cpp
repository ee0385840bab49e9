#include "platform/secret_store/keychain_secret_store.h"

#include "platform/async/signal_wait.h"

#include <QDebug>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace {

// Marks an entry whose value is stored in parts; a control character cannot
// begin a value we would otherwise store whole (see write()).
const QByteArray partsMarker = QByteArrayLiteral("\x01orvex-parts:");

QString partKey(const QString &key, int index) { return key + QLatin1Char('#') + QString::number(index); }

// The Secret Service backend reports a missing session bus, a bus without a
// keyring daemon, or a daemon without a usable keyring only as "other error"
// with the D-Bus text.
bool reportsNoService(const QString &text)
{
    static const char *const signs[] = {
        "Could not connect",
        "Cannot autolaunch",
        "org.freedesktop.secrets",
        "ServiceUnknown",
        "not provided by any .service",
        "DBus.Error.NoServer",
        "No such file or directory",
        // A daemon without an unlocked default collection (no login keyring).
        "/org/freedesktop/secrets/",
        "Object does not exist",
    };
    for (const char *sign : signs) {
        if (text.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

SecretStoreError errorOf(QKeychain::Job *job, const char *operation)
{
    using K = SecretStoreError::Kind;
    K kind = K::Failed;
    switch (job->error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: kind = K::Unavailable; break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: kind = K::AccessDenied; break;
    case QKeychain::OtherError:
        if (reportsNoService(job->errorString()))
            kind = K::Unavailable;
        break;
    default: break;
    }
    // The backend's text names the service and key at most, never the value.
    return SecretStoreError(kind,
                            QStringLiteral("keychain %1 failed: %2").arg(QLatin1String(operation), job->errorString()));
}

SecretStoreError timeoutError(const char *operation)
{
    return SecretStoreError(SecretStoreError::Kind::Unavailable,
                            QStringLiteral("keychain %1 did not answer in time").arg(QLatin1String(operation)));
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString serviceName, QStringList knownKeys, int timeoutMs, int chunkBytes)
    : m_service(std::move(serviceName)), m_keys(knownKeys.begin(), knownKeys.end()), m_timeoutMs(timeoutMs),
      m_chunkBytes(qMax(1, chunkBytes))
{
}

// Starts `job` and waits for it under the time-out. The job is ours until it
// has finished and been read; one that does not finish in time is left to
// finish on its own and delete itself then (QtKeychain offers no way to
// cancel it).
QCoro::Task<std::unique_ptr<QKeychain::Job, KeychainSecretStore::JobDeleter>> KeychainSecretStore::runJob(
    QKeychain::Job *job, QString key, const char *operation)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start(); // queued: the job runs once we are suspended below
    const bool finished =
        co_await waitForSignal(job, &QKeychain::Job::finished, std::chrono::milliseconds(m_timeoutMs));
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        throw timeoutError(operation);
    }
    co_return std::unique_ptr<QKeychain::Job, JobDeleter>(job);
}

void KeychainSecretStore::JobDeleter::operator()(QKeychain::Job *job) const
{
    // Later, not now: the library still holds the job in its queue handling.
    job->deleteLater();
}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::readEntry(QString key)
{
    const auto job = co_await runJob(new QKeychain::ReadPasswordJob(m_service), key, "read");
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw errorOf(job.get(), "read");
    co_return static_cast<QKeychain::ReadPasswordJob *>(job.get())->binaryData();
}

QCoro::Task<void> KeychainSecretStore::writeEntry(QString key, QByteArray value)
{
    auto *write = new QKeychain::WritePasswordJob(m_service);
    write->setBinaryData(value);
    const auto job = co_await runJob(write, key, "write");
    if (job->error() != QKeychain::NoError)
        throw errorOf(job.get(), "write");
}

QCoro::Task<void> KeychainSecretStore::removeEntry(QString key)
{
    const auto job = co_await runJob(new QKeychain::DeletePasswordJob(m_service), key, "remove");
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw errorOf(job.get(), "remove");
}

int KeychainSecretStore::partCount(const std::optional<QByteArray> &head)
{
    if (!head || !head->startsWith(partsMarker))
        return 0;
    bool ok = false;
    const int n = head->mid(partsMarker.size()).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    const auto head = co_await readEntry(key);
    if (!head)
        co_return std::nullopt;
    if (!head->startsWith(partsMarker))
        co_return QString::fromUtf8(*head);
    const int n = partCount(head);
    if (n == 0)
        throw SecretStoreError(SecretStoreError::Kind::Failed, QStringLiteral("keychain entry is damaged"));
    QByteArray value;
    for (int i = 1; i <= n; ++i) {
        const auto part = co_await readEntry(partKey(key, i));
        if (!part)
            throw SecretStoreError(SecretStoreError::Kind::Failed, QStringLiteral("keychain entry is incomplete"));
        value += *part;
    }
    co_return QString::fromUtf8(value);
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value)
{
    m_keys.insert(key);
    const QByteArray bytes = value.toUtf8();
    // Parts of an earlier, longer value must not be left behind.
    const int oldParts = partCount(co_await readEntry(key));
    int newParts = 0;
    if (bytes.size() <= m_chunkBytes && !bytes.startsWith(partsMarker)) {
        co_await writeEntry(key, bytes);
    } else {
        newParts = int((bytes.size() + m_chunkBytes - 1) / m_chunkBytes);
        // Parts first, head last: the head only ever names parts that exist.
        for (int i = 1; i <= newParts; ++i)
            co_await writeEntry(partKey(key, i), bytes.mid(qsizetype(i - 1) * m_chunkBytes, m_chunkBytes));
        co_await writeEntry(key, partsMarker + QByteArray::number(newParts));
    }
    for (int i = newParts + 1; i <= oldParts; ++i)
        co_await removeEntry(partKey(key, i));
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    const int parts = partCount(co_await readEntry(key));
    co_await removeEntry(key);
    for (int i = 1; i <= parts; ++i)
        co_await removeEntry(partKey(key, i));
}

QCoro::Task<void> KeychainSecretStore::removeAll()
{
    std::optional<SecretStoreError> first;
    QStringList keys(m_keys.begin(), m_keys.end());
    keys.sort();
    for (const QString &key : keys) {
        try {
            co_await remove(key);
        } catch (const SecretStoreError &e) {
            // Without a backend every further key would wait out its time-out too.
            if (e.kind() == SecretStoreError::Kind::Unavailable)
                throw;
            if (!first)
                first = e;
        }
    }
    if (first)
        throw *first;
}
