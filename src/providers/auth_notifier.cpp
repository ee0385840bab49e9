#include "providers/auth_notifier.h"

#include "auth/auth_store.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"

#include <QPointer>
#include <QTimer>

AsyncNotifierProvider<AuthNotifier> authNotifierProvider("authNotifierProvider",
                                                         [](Ref) { return std::make_shared<AuthNotifier>(); });

namespace {

// Thrown inside the notifier when a step finds its login generation gone.
struct _StaleLogin : std::exception {
    const char *what() const noexcept override { return "login superseded"; }
};

template <typename T> struct _Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<_Outcome<T>> settle(QCoro::Task<T> task)
{
    _Outcome<T> out;
    try {
        out.value.emplace(co_await std::move(task));
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// Fills the adapter's subscription copy early so the server list loads
// faster; nobody waits for it and its failures do not matter.
QCoro::Task<void> prefetchSubscription(std::shared_ptr<PanelAdapter> adapter)
{
    try {
        co_await adapter->getEncryptedSubscription();
    } catch (...) {
    }
}

// Ends a step whose login was superseded. Only a sign-out is undone for: a
// newer sign-in writes its own caches.
QCoro::Task<void> endIfSuperseded(std::shared_ptr<AuthStore> store, bool superseded, bool signedOut)
{
    if (!superseded)
        co_return;
    if (signedOut) {
        try {
            co_await store->clearCache();
        } catch (const std::exception &e) {
            qCDebug(lcAuth).noquote() << "[auth] clearing the cache after sign-out failed:" << exceptionText(e);
        }
    }
    throw _StaleLogin();
}

} // namespace

QCoro::Task<AuthState> AuthNotifier::_fetchAndCache(quint64 generation)
{
    QPointer<AuthNotifier> self(this);
    const std::shared_ptr<PanelAdapter> adapter = ref().read(panelAdapterProvider);
    const std::shared_ptr<AuthStore> store = ref().read(authStoreProvider);
    const std::shared_ptr<LoginEpoch> epoch = m_epoch;

    // The three start together (tasks run until their first suspension).
    auto userTask = settle(adapter->getUserInfo());
    auto subTask = settle(adapter->getSubscribeInfo());
    auto backpackTask = settle(adapter->getBackpack());
    _Outcome<UserInfo> user = co_await std::move(userTask);
    _Outcome<SubscribeInfo> sub = co_await std::move(subTask);
    _Outcome<BackpackResult> backpack = co_await std::move(backpackTask);
    if (user.error)
        std::rethrow_exception(user.error);
    if (sub.error)
        std::rethrow_exception(sub.error);
    if (!self || generation != m_epoch->generation)
        throw _StaleLogin();

    UserInfo account = *user.value;
    if (backpack.value && backpack.value->active && !backpack.value->active->shopName.isEmpty())
        account = account.copyWith(backpack.value->active->shopName);

    // The panel answered: a cache that cannot be written does not undo that.
    try {
        co_await store->cacheAuthState(account, *sub.value);
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] caching the account failed:" << exceptionText(e);
    }
    // Checked on the shared epoch, so a sign-out is undone for even when the
    // notifier is gone; a gone notifier is not touched again.
    co_await endIfSuperseded(store, generation != epoch->generation, epoch->lastChangeWasLogout);
    if (!self)
        throw _StaleLogin();
    try {
        co_await store->refreshLoginExpiry();
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] storing the login expiry failed:" << exceptionText(e);
    }
    co_await endIfSuperseded(store, generation != epoch->generation, epoch->lastChangeWasLogout);
    if (!self)
        throw _StaleLogin();

    // Tied to the notifier, so a torn-down container drops it; the adapter is
    // not kept alive for it.
    std::weak_ptr<PanelAdapter> weakAdapter = adapter;
    QTimer::singleShot(0, this, [weakAdapter] {
        if (auto a = weakAdapter.lock())
            prefetchSubscription(a);
    });

    AuthState state;
    state.loggedIn = true;
    state.user = account;
    state.subscribeInfo = *sub.value;
    state.fromCache = false;
    co_return state;
}

QCoro::Task<AuthState> AuthNotifier::build()
{
    QPointer<AuthNotifier> self(this);
    const quint64 generation = m_epoch->generation;
    const std::shared_ptr<AuthStore> store = ref().read(authStoreProvider);
    if (!co_await store->isLoggedIn())
        co_return AuthState::signedOut();
    if (!self)
        co_return AuthState::signedOut();
    try {
        co_return co_await _fetchAndCache(generation);
    } catch (const _StaleLogin &) {
        // A sign-in or sign-out published its own state; this result is dropped.
        co_return AuthState::signedOut();
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] account load failed, using the cache:" << exceptionText(e);
    }
    AuthState state;
    state.loggedIn = true;
    state.fromCache = true;
    const auto [user, sub] = co_await store->getCachedAuthState();
    if (user) {
        state.user = user;
        state.subscribeInfo = sub;
    }
    co_return state;
}

QCoro::Task<void> AuthNotifier::login(QString email, QString password)
{
    QPointer<AuthNotifier> self(this);
    const quint64 generation = ++m_epoch->generation;
    m_epoch->lastChangeWasLogout = false;
    setLoading();
    try {
        const std::shared_ptr<PanelAdapter> adapter = ref().read(panelAdapterProvider);
        co_await adapter->login(email, password);
        if (!self || generation != m_epoch->generation)
            co_return;
        AuthState state = co_await _fetchAndCache(generation);
        if (!self || generation != m_epoch->generation)
            co_return;
        setData(std::move(state));
    } catch (const _StaleLogin &) {
        co_return;
    } catch (...) {
        if (!self || generation != m_epoch->generation)
            co_return; // a sign-out came first; its state stands
        setError(std::current_exception());
        throw;
    }
}

QCoro::Task<void> AuthNotifier::logout()
{
    QPointer<AuthNotifier> self(this);
    const quint64 generation = ++m_epoch->generation;
    m_epoch->lastChangeWasLogout = true;
    const std::shared_ptr<PanelAdapter> adapter = ref().read(panelAdapterProvider);
    const std::shared_ptr<AuthStore> store = ref().read(authStoreProvider);
    adapter->onLogout();
    try {
        co_await store->logout();
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote() << "[auth] clearing the login storage failed:" << exceptionText(e);
    }
    if (!self || generation != m_epoch->generation)
        co_return;
    setData(AuthState::signedOut());
}

QCoro::Task<bool> AuthNotifier::refresh()
{
    QPointer<AuthNotifier> self(this);
    const quint64 generation = m_epoch->generation;
    std::optional<AuthState> previous;
    if (state().hasValue())
        previous = state().value();
    try {
        AuthState next = co_await _fetchAndCache(generation);
        if (!self || generation != m_epoch->generation)
            co_return false;
        setData(std::move(next));
        co_return true;
    } catch (const std::exception &e) {
        if (!dynamic_cast<const _StaleLogin *>(&e))
            qCDebug(lcAuth).noquote() << "[auth] refresh failed:" << exceptionText(e);
    }
    if (self && generation == m_epoch->generation && previous)
        setData(*previous);
    co_return false;
}
