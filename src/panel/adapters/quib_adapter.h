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
    QuibAdapter(std::shared_ptr<AuthStore> authStore, QString baseUrl,
                std::shared_ptr<RemoteConfig> remoteConfig);

    QCoro::Task<LoginResult> login(QString email, QString password) override;
    QCoro::Task<void> registerAccount(RegisterParams params) override;
    QCoro::Task<void> sendEmailVerifyCode(QString email, bool isForget = false) override;
    QCoro::Task<void> resetPassword(QString email) override;
    QCoro::Task<UserInfo> getUserInfo() override;
    QCoro::Task<SubscribeInfo> getSubscribeInfo() override;
    void onLogout() override;
    QCoro::Task<QString> getQuickLoginUrl() override;
    QCoro::Task<QString> getEncryptedSubscription() override;
    QCoro::Task<BackpackResult> getBackpack() override;

    // Shared steps of every operation.
    QString _url(const QString &path) const;
    QCoro::Task<QString> _token();
    // Throws PanelException with the panel's message unless `ret` is 1.
    static void _assertRet(const Json &reply);
    // The reply body as a JSON object, or a PanelException.
    static Json _replyObject(const HttpResponse &response);

    // Fields, in the order the adapter keeps them.
    QString baseUrl;
    std::shared_ptr<AuthStore> authStore;
    std::shared_ptr<RemoteConfig> remoteConfig;
    HttpClient _panelClient;
    HttpClient _subscriptionClient;
    std::optional<Json> loginData;
    // plan id -> (period -> shop item id / price in yuan); filled by the plan list.
    QMap<std::int64_t, QMap<int, std::int64_t>> shopIdsByPlan;
    QMap<std::int64_t, QMap<int, double>> pricesByPlan;
    std::optional<QString> cachedSubscription;
    std::optional<QString> lastSubscriptionError;
    std::optional<QString> subscriptionToken;
    std::optional<QString> loginEmail;
    QStringList subscriptionDirectRules;
    QStringList subscriptionProxyRules;

    // Whether the panel client got the middleware interceptor at construction.
    bool usesMiddleware() const { return m_usesMiddleware; }

private:
    // Bumped by onLogout: a sign-in whose reply arrives after a sign-out (or
    // after a newer sign-in) is dropped instead of restoring the login.
    quint64 m_loginGeneration = 0;
    bool m_usesMiddleware = false;
};
