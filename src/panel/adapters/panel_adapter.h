#pragma once

#include "panel/models/backpack.h"
#include "panel/models/login_result.h"
#include "panel/models/subscribe_info.h"
#include "panel/models/user_info.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

// The plan's billing period; the store records define its values (the
// underlying type is fixed here so the request record below can hold one).
enum class SubscriptionPeriod : int;

// Built by the registration screen and read field by field by register.
struct RegisterParams {
    QString email;
    QString password;
    std::optional<QString> inviteCode;
    std::optional<QString> emailCode;
};

// Built by the store screens; createOrder turns it into a trade number
// without any request.
struct CreateOrderParams {
    std::int64_t planId = 0;
    SubscriptionPeriod period{};
    std::optional<QString> couponCode;
};

// Everything the screens and state entries ask of the service's panel.
// Failures are HttpError (transport, bad status, rejected replies) or
// PanelException (the panel's own message, or a reply we cannot read).
//
// The store and content operations join this interface with their records.
class PanelAdapter {
public:
    virtual ~PanelAdapter() = default;

    virtual QCoro::Task<LoginResult> login(QString email, QString password) = 0;
    // "register" is a reserved word in C++.
    virtual QCoro::Task<void> registerAccount(RegisterParams params) = 0;
    virtual QCoro::Task<void> sendEmailVerifyCode(QString email, bool isForget = false) = 0;
    virtual QCoro::Task<void> resetPassword(QString email) = 0;
    virtual QCoro::Task<UserInfo> getUserInfo() = 0;
    virtual QCoro::Task<SubscribeInfo> getSubscribeInfo() = 0;
    // Forgets the login held in memory; sends nothing, touches no storage.
    virtual void onLogout() = 0;
    virtual QCoro::Task<QString> getQuickLoginUrl() = 0;
    virtual QCoro::Task<QString> getEncryptedSubscription() = 0;
    virtual QCoro::Task<BackpackResult> getBackpack() = 0;
};
