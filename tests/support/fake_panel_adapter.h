/*
 * Declares the scripted adapter: one std::function per operation a test may script, the call log,
 * and the parameters of the last registration. It overrides every PanelAdapter operation. The
 * overrides in the .cpp consult their handler, and the ones without a handler member cannot be
 * scripted at all.
 */
#pragma once

#include "panel/adapters/panel_adapter.h"

#include <QStringList>

#include <functional>

// A panel adapter for screen tests: each operation a test needs is a
// replaceable function (a coroutine, so it may wait); the others fail. Every
// call is written to `calls` as "name(args)".
class FakePanelAdapter : public PanelAdapter {
public:
    // Receives the email and password. The result or exception of the task it returns is what
    // login() yields.
    std::function<QCoro::Task<LoginResult>(QString, QString)> onLogin;
    // Receives the same RegisterParams that lastRegister keeps.
    std::function<QCoro::Task<void>(RegisterParams)> onRegister;
    // The bool is the isForget flag: true for a password reset, false for registration.
    std::function<QCoro::Task<void>(QString, bool)> onSendCode;
    std::function<QCoro::Task<void>(QString, QString, QString)> onResetPassword;
    std::function<QCoro::Task<UserInfo>()> onUserInfo;
    std::function<QCoro::Task<SubscribeInfo>()> onSubscribeInfo;
    std::function<QCoro::Task<ServerListResult>()> onServers;
    std::function<QCoro::Task<QList<Plan>>()> onPlans;
    std::function<QCoro::Task<QString>()> onCheckIn;
    std::function<QCoro::Task<QString>()> onQuickLoginUrl;
    std::function<QCoro::Task<QList<Ticket>>()> onTickets;
    // Receives the ticket id that getTicketDetail was called with.
    std::function<QCoro::Task<Ticket>(std::int64_t)> onTicketDetail;
    std::function<QCoro::Task<void>(QString, QString)> onCreateTicket;
    std::function<QCoro::Task<void>(std::int64_t, QString)> onReplyTicket;
    // Unlike every other handler, leaving this one empty does not make its operation fail;
    // getUserStat then returns a default UserStat.
    std::function<QCoro::Task<UserStat>()> onUserStat;
    std::function<QCoro::Task<InviteInfo>()> onInviteInfo;
    std::function<QCoro::Task<GuestConfig>()> onGuestConfig;

    // Entries in call order, e.g. "login(a@x,pw)" or "getPlans()". Operations without a handler
    // member record just "name()".
    QStringList calls;
    // Overwritten by every registerAccount call, including one that then throws.
    std::optional<RegisterParams> lastRegister;

    QCoro::Task<LoginResult> login(QString email, QString password) override;
    QCoro::Task<void> registerAccount(RegisterParams params) override;
    // A default argument on an override follows the static type, so calls through a PanelAdapter
    // pointer use the base class's default.
    QCoro::Task<void> sendEmailVerifyCode(QString email, bool isForget = false) override;
    QCoro::Task<void> resetPassword(QString email, QString code, QString password) override;
    QCoro::Task<UserInfo> getUserInfo() override;
    QCoro::Task<SubscribeInfo> getSubscribeInfo() override;
    // Logout is synchronous and is only recorded; it never throws.
    void onLogout() override { calls << QStringLiteral("onLogout()"); }
    QCoro::Task<QString> getQuickLoginUrl() override;
    QCoro::Task<QString> getEncryptedSubscription() override;
    QCoro::Task<BackpackResult> getBackpack() override;
    QCoro::Task<ServerListResult> getServers() override;
    QCoro::Task<QList<Plan>> getPlans() override;
    QCoro::Task<Coupon> checkCoupon(QString code, std::int64_t planId) override;
    QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override;
    QCoro::Task<QString> createOrder(CreateOrderParams params) override;
    QCoro::Task<PayResult> checkout(QString tradeNo, int methodId) override;
    QCoro::Task<PayResult> topup(QString type, YuanAmount amount) override;
    QCoro::Task<QList<Order>> getOrders() override;
    QCoro::Task<OrderStatus> checkOrderStatus(QString orderId) override;
    QCoro::Task<void> activateBackpack(std::int64_t boughtId) override;
    QCoro::Task<void> cancelOrder(QString orderId) override;
    QCoro::Task<QList<Notice>> getNotices() override;
    QCoro::Task<QList<TgNotice>> getTgNotices() override;
    QCoro::Task<QList<Ticket>> getTickets() override;
    QCoro::Task<Ticket> getTicketDetail(std::int64_t id) override;
    QCoro::Task<void> createTicket(QString title, QString content) override;
    QCoro::Task<void> replyTicket(std::int64_t id, QString content) override;
    QCoro::Task<UserStat> getUserStat() override;
    QCoro::Task<InviteInfo> getInviteInfo() override;
    QCoro::Task<QString> checkIn() override;
    QCoro::Task<GuestConfig> getGuestConfig() override;
};
