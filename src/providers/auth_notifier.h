#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "state/async_notifier.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class AuthStore;

// The client's login state as the router and the screens see it.
struct AuthState {
    bool loggedIn = false;
    std::optional<UserInfo> user;
    std::optional<SubscribeInfo> subscribeInfo;
    // The account data come from the login storage's cache, not the panel.
    bool fromCache = false;

    static AuthState signedOut() { return {}; }
    bool operator==(const AuthState &) const = default;
};

// Owns the login: decides at start whether a stored login is still valid,
// loads and caches the account, and offers sign-in, sign-out and refresh.
//
// Every asynchronous step carries the login generation it started under; a
// sign-out (or a newer sign-in) moves the generation on, so a refresh or a
// sign-in still running cannot bring back the login, the caches or the
// expiry afterwards.
class AuthNotifier : public AsyncNotifier<AuthState> {
public:
    QCoro::Task<AuthState> build() override;

    // Fails with the failure of the sign-in or of the first account load.
    QCoro::Task<void> login(QString email, QString password);
    QCoro::Task<void> logout();
    // True when the panel answered and the state was replaced; never fails.
    QCoro::Task<bool> refresh();

private:
    // Shared with the running steps, so a step that outlives the notifier
    // (the container torn down) still sees a sign-out that came meanwhile.
    struct LoginEpoch {
        quint64 generation = 0;
        bool lastChangeWasLogout = false;
    };

    QCoro::Task<AuthState> _fetchAndCache(quint64 generation);

    std::shared_ptr<LoginEpoch> m_epoch = std::make_shared<LoginEpoch>();
};

extern AsyncNotifierProvider<AuthNotifier> authNotifierProvider;
