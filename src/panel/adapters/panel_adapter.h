#pragma once

#include "models/backpack.h"
#include "models/guest_config.h"
#include "models/invite.h"
#include "models/login_result.h"
#include "models/notice.h"
#include "models/order.h"
#include "models/plan.h"
#include "models/server.h"
#include "models/subscribe_info.h"
#include "models/tg_notice.h"
#include "models/ticket.h"
#include "models/user_info.h"
#include "models/yuan_amount.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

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
    // Sets a new password with the e-mail code of sendEmailVerifyCode(email, true);
    // succeeds only when the panel accepts the code.
    virtual QCoro::Task<void> resetPassword(QString email, QString code, QString password) = 0;
    virtual QCoro::Task<UserInfo> getUserInfo() = 0;
    virtual QCoro::Task<SubscribeInfo> getSubscribeInfo() = 0;
    // Forgets the login held in memory; sends nothing, touches no storage.
    virtual void onLogout() = 0;
    virtual QCoro::Task<QString> getQuickLoginUrl() = 0;
    virtual QCoro::Task<QString> getEncryptedSubscription() = 0;
    virtual QCoro::Task<BackpackResult> getBackpack() = 0;

    // The operations below have defaults that fail with "此功能暂不可用"
    // (the three that never fail give their neutral answer), so a stand-in
    // adapter overrides only what it uses.
    // --- subscription servers ---
    virtual QCoro::Task<ServerListResult> getServers();
    // The rule lists of the last subscription that was read (empty before
    // the first and after a sign-out), and the text form of the last
    // subscription failure (none after a success). Adapters without a
    // subscription give empty lists and none.
    virtual QStringList subscriptionDirectRules() const { return {}; }
    virtual QStringList subscriptionProxyRules() const { return {}; }
    virtual std::optional<QString> lastSubscriptionError() const { return std::nullopt; }

    // --- store ---
    virtual QCoro::Task<QList<Plan>> getPlans();
    virtual QCoro::Task<Coupon> checkCoupon(QString code, std::int64_t planId);
    virtual QCoro::Task<QList<PaymentMethod>> getPaymentMethods();
    virtual QCoro::Task<QString> createOrder(CreateOrderParams params);
    virtual QCoro::Task<PayResult> checkout(QString tradeNo, int methodId);
    virtual QCoro::Task<PayResult> topup(QString type, YuanAmount amount);
    virtual QCoro::Task<QList<Order>> getOrders();
    // Never fails: any failure answers pending.
    virtual QCoro::Task<OrderStatus> checkOrderStatus(QString orderId);
    virtual QCoro::Task<void> activateBackpack(std::int64_t boughtId);
    virtual QCoro::Task<void> cancelOrder(QString orderId);

    // --- content ---
    virtual QCoro::Task<QList<Notice>> getNotices();
    // Never fails: any failure gives an empty feed.
    virtual QCoro::Task<QList<TgNotice>> getTgNotices();
    virtual QCoro::Task<QList<Ticket>> getTickets();
    virtual QCoro::Task<Ticket> getTicketDetail(std::int64_t id);
    virtual QCoro::Task<void> createTicket(QString title, QString content);
    virtual QCoro::Task<void> replyTicket(std::int64_t id, QString content);
    // Never fails: any failure gives 0 open tickets.
    virtual QCoro::Task<UserStat> getUserStat();
    virtual QCoro::Task<InviteInfo> getInviteInfo();
    virtual QCoro::Task<QString> checkIn();
    virtual QCoro::Task<GuestConfig> getGuestConfig();
};
