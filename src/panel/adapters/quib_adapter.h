#pragma once

#include "panel/adapters/panel_adapter.h"
#include "platform/http/http_client.h"
#include "platform/json/json.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

class AuthStore;
class RemoteConfig;

// Turns the panel's not-logged-in reply (`ret` -1) into a bad-response
// failure before any operation sees it.
class _QuibErrorInterceptor : public HttpInterceptor {
public:
    QCoro::Task<HttpResponse> onResponse(HttpResponse response) override;
};

// The one PanelAdapter: the service's panel behind its middleware host.
// Lives for the whole run and is used from the UI thread only. Calls may
// overlap; each reads the fields when it reaches them.
class QuibAdapter : public PanelAdapter {
public:
    QuibAdapter(std::shared_ptr<AuthStore> authStore, QString baseUrl, std::shared_ptr<RemoteConfig> remoteConfig);

    QCoro::Task<LoginResult> login(QString email, QString password) override;
    QCoro::Task<void> registerAccount(RegisterParams params) override;
    QCoro::Task<void> sendEmailVerifyCode(QString email, bool isForget = false) override;
    QCoro::Task<void> resetPassword(QString email, QString code, QString password) override;
    QCoro::Task<UserInfo> getUserInfo() override;
    QCoro::Task<SubscribeInfo> getSubscribeInfo() override;
    void onLogout() override;
    QCoro::Task<QString> getQuickLoginUrl() override;
    QCoro::Task<QString> getEncryptedSubscription() override;
    QCoro::Task<BackpackResult> getBackpack() override;

    // --- subscription download and Clash import (quib_adapter_subscription.cpp,
    // quib_adapter_clash.cpp) ---
    QCoro::Task<ServerListResult> getServers() override;
    // Time-outs of the subscription download (tests shorten them).
    struct SubscriptionTiming {
        int directConnectMs = 15000;
        int directReceiveMs = 30000;
        int routedConnectMs = 30000;
        int routedReceiveMs = 60000;
        int probeMs = 5000;
    };
    SubscriptionTiming subscriptionTiming;
    QCoro::Task<HttpResponse> _fetchSubscriptionFromCandidates(QStringList urls);
    QCoro::Task<bool> _isTunnelReachable();
    // Throws once the login changed (sign-out, newer sign-in) since `generation`.
    void _assertSameLogin(quint64 generation) const;
    static QString _decryptSubscription(const QByteArray &body, const QString &email, const QString &salt);
    static QByteArray _decodeBase64(const QString &text);
    QList<Server> _parseClashProxies(const QString &text);
    // `proxy` is the entry as typed values, `proxyText` the same entry with
    // every scalar as written (names and passwords such as 012345).
    static std::optional<Server> _clashProxyToServer(const Json &proxy, int index, const Json &proxyText = Json());
    static QStringList _parseClashDirectRules(const Json &document);
    static QStringList _parseClashProxyRules(const Json &document);

    // --- store (quib_adapter_store.cpp) ---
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
    static SubscriptionPeriod _detectPeriod(const QString &name, int index);
    static std::int64_t _parsePriceFen(const QString &text);
    static std::int64_t _parseDatetime(const QString &text);
    // The plan list of a /shop reply; fills the shop id and price maps.
    QList<Plan> _readPlans(const Json &reply);

    // --- content (quib_adapter_content.cpp) ---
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

    // Shared steps of every operation.
    QString _url(const QString &path) const;
    QCoro::Task<QString> _token();
    // Throws PanelException with the panel's message unless `ret` is 1.
    static void _assertRet(const Json &reply);
    // The reply body as a JSON object, or a PanelException.
    static Json _replyObject(const HttpResponse &response);
    // The one road of a signed-in request: the login's token in the query
    // followed by `query`'s items, `body` sent as JSON when given, and the
    // reply body as a JSON object. `_userCall` also requires `ret` 1.
    using QueryItems = QList<QPair<QString, QString>>;
    QCoro::Task<Json> _userReply(QByteArray method, QString path, std::optional<Json> body = std::nullopt,
                                 QueryItems query = {});
    QCoro::Task<Json> _userCall(QByteArray method, QString path, std::optional<Json> body = std::nullopt,
                                QueryItems query = {});

    // Whether the panel client got the middleware interceptor at construction.
    bool usesMiddleware() const { return m_usesMiddleware; }

    QStringList subscriptionDirectRules() const override { return m_subscriptionDirectRules; }
    QStringList subscriptionProxyRules() const override { return m_subscriptionProxyRules; }
    std::optional<QString> lastSubscriptionError() const override { return m_lastSubscriptionError; }

private:
    // Tests read and stage the state below through this (tests/support).
    friend struct QuibAdapterTestAccess;

    // Fields, in the order the adapter keeps them.
    QString baseUrl;
    std::shared_ptr<AuthStore> authStore;
    std::shared_ptr<RemoteConfig> remoteConfig;
    HttpClient _panelClient;
    HttpClient _subscriptionClient;
    std::optional<Json> loginData;
    // The account figures of the login reply are served once, to the read
    // right after the sign-in; every later read asks the panel, so figures
    // changed by a purchase, renewal, top-up or plan switch show.
    bool loginFiguresUnread = false;
    // plan id -> (period -> shop item id / price in yuan); filled by the plan list.
    QMap<std::int64_t, QMap<int, std::int64_t>> shopIdsByPlan;
    QMap<std::int64_t, QMap<int, YuanAmount>> pricesByPlan;
    // Coupons the panel accepted, by plan id and code; and the coupon each
    // trade number of createOrder is to be paid with (its latest order).
    QMap<QPair<std::int64_t, QString>, Coupon> checkedCoupons;
    QMap<QString, Coupon> couponsByTrade;
    std::optional<QString> cachedSubscription;
    std::optional<QString> m_lastSubscriptionError;
    std::optional<QString> subscriptionToken;
    std::optional<QString> loginEmail;
    QStringList m_subscriptionDirectRules;
    QStringList m_subscriptionProxyRules;

    // Bumped by onLogout: a sign-in whose reply arrives after a sign-out (or
    // after a newer sign-in) is dropped instead of restoring the login.
    quint64 m_loginGeneration = 0;
    bool m_usesMiddleware = false;
};
