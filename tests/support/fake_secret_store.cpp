/*
 * Each operation records its call first, then passes the hold gate, then applies the configured
 * failures before touching the in-memory map. release() lets every queued waiter go on and leaves
 * later calls unheld.
 */
#include "fake_secret_store.h"

// While the store is held, parks the caller on a fresh one-shot until release() delivers into it.
QCoro::Task<void> FakeSecretStore::gate()
{
    if (!m_held)
        co_return;
    OneShot<bool> opened;
    m_waiting << opened;
    co_await opened;
}

void FakeSecretStore::release()
{
    m_held = false;
    // std::exchange empties m_waiting before the loop, so the loop delivers to the detached list
    // only.
    for (const OneShot<bool> &w : std::exchange(m_waiting, {}))
        w.deliver(true);
}

bool FakeSecretStore::failsFor(const QString &key, bool flag) const
{
    // An empty failing key matches every key. For example, the key "a" with the failing key "b"
    // never fails.
    return flag && (m_failingKey.isEmpty() || m_failingKey == key);
}

void FakeSecretStore::fail(const QString &what) const
{
    throw SecretStoreError(m_kind, QStringLiteral("fake secret store: %1 failed").arg(what));
}

QCoro::Task<std::optional<QString>> FakeSecretStore::read(QString key)
{
    m_calls.append(QStringLiteral("read:") + key);
    co_await gate();
    if (failsFor(key, m_failReads))
        fail(QStringLiteral("read"));
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> FakeSecretStore::write(QString key, QString value)
{
    m_calls.append(QStringLiteral("write:") + key);
    co_await gate();
    if (failsFor(key, m_failWrites))
        fail(QStringLiteral("write"));
    // Counted failures are checked after the permanent flag and only for keys the failing key
    // matches. Each failing write uses up one.
    if (m_failWritesLeft > 0 && failsFor(key, true)) {
        --m_failWritesLeft;
        fail(QStringLiteral("write"));
    }
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<void> FakeSecretStore::remove(QString key)
{
    m_calls.append(QStringLiteral("remove:") + key);
    co_await gate();
    if (failsFor(key, m_failRemoves))
        fail(QStringLiteral("remove"));
    m_entries.remove(key);
    co_return;
}

QCoro::Task<void> FakeSecretStore::removeAll()
{
    m_calls.append(QStringLiteral("removeAll"));
    co_await gate();
    // removeAll ignores the failing key and fails whenever its flag is set.
    if (m_failRemoveAll)
        fail(QStringLiteral("removeAll"));
    m_entries.clear();
    co_return;
}
