/*
 * Declares a scripted PanelAdapter. Tests fill its public fields before an operation, then read
 * calls and count afterwards to check which operations ran and how often.
 */
#pragma once

#include "models/guest_config.h"
#include "models/invite.h"
#include "models/notice.h"
#include "models/order.h"
#include "models/plan.h"
#include "models/server.h"
#include "models/tg_notice.h"
#include "models/ticket.h"
#include "panel/adapters/panel_adapter.h"

#include <QStringList>

#include <memory>

// A forward declaration is enough because only a shared_ptr to the store is held.
class AuthStore;

// A panel whose answers the test sets field by field. While `offline` is set,
// every request fails as an unreachable panel does (HttpError of kind
// connectionError). `calls` records the operations by name.
class ScriptedPanelAdapter : public PanelAdapter {
public:
    // Without a store, login records itself but saves no token.
    explicit ScriptedPanelAdapter(std::shared_ptr<AuthStore> store = nullptr) : m_store(std::move(store)) {}

    // Also read by getTgNotices and getUserStat, which turn it into empty results instead of a
    // throw.
    bool offline = false;
    UserInfo user;
    SubscribeInfo subscribeInfo;
    QList<Server> servers;
    // Makes getServers throw a PanelException, but only after the offline check has passed.
    bool failServers = false;
    QList<Plan> plans;
    QList<Notice> notices;
    QList<TgNotice> tgNotices;
    UserStat userStat;
    GuestConfig guestConfig;
    // What the subscription readers give.
    QStringList directRules, proxyRules;
    // Returned unchanged by lastSubscriptionError; it is nullopt until a test sets it.
    std::optional<QString> subscriptionError;
    // Names are appended in call order with duplicates kept; nothing here clears the list.
    QStringList calls;

    // Counts exact matches of a name, so three getUserInfo calls that failed offline still count
    // as three.
    int count(const QString &name) const { return int(calls.count(name)); }

    QCoro::Task<LoginResult> login(QString email, QString password) override;
    QCoro::Task<void> registerAccount(RegisterParams params) override;
    // Default arguments bind to the static type, so isForget defaults to false only when the call
    // goes through a ScriptedPanelAdapter.
    QCoro::Task<void> sendEmailVerifyCode(QString email, bool isForget = false) override;
    QCoro::Task<void> resetPassword(QString email, QString code, QString password) override;
    QCoro::Task<UserInfo> getUserInfo() override;
    QCoro::Task<SubscribeInfo> getSubscribeInfo() override;
    // Only records the call; it touches neither the store nor the scripted fields.
    void onLogout() override { calls << QStringLiteral("onLogout"); }
    QCoro::Task<QString> getQuickLoginUrl() override;
    QCoro::Task<QString> getEncryptedSubscription() override;
    QCoro::Task<BackpackResult> getBackpack() override;
    QCoro::Task<ServerListResult> getServers() override;
    // The rule and error readers are synchronous, return the fields directly and are never
    // recorded in calls.
    QStringList subscriptionDirectRules() const override { return directRules; }
    QStringList subscriptionProxyRules() const override { return proxyRules; }
    std::optional<QString> lastSubscriptionError() const override { return subscriptionError; }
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

    // A server record as the subscription import makes it.
    static Server server(qint64 id, const QString &name);

private:
    void answer(const char *name); // records, then throws while offline
    std::shared_ptr<AuthStore> m_store;
};
