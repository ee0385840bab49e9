#pragma once

#include "panel/adapters/quib_adapter.h"

// The adapter's private state, for tests that read it after an operation or
// stage it before one (a login restored from storage has no login reply, a
// token learned earlier, rules of an earlier subscription).
struct QuibAdapterTestAccess {
    static const QString &baseUrl(const QuibAdapter &a) { return a.baseUrl; }
    static HttpClient &panelClient(QuibAdapter &a) { return a._panelClient; }
    static HttpClient &subscriptionClient(QuibAdapter &a) { return a._subscriptionClient; }
    static std::optional<Json> &loginData(QuibAdapter &a) { return a.loginData; }
    static std::optional<QString> &loginEmail(QuibAdapter &a) { return a.loginEmail; }
    static std::optional<QString> &subscriptionToken(QuibAdapter &a) { return a.subscriptionToken; }
    static std::optional<QString> &cachedSubscription(QuibAdapter &a) { return a.cachedSubscription; }
    static std::optional<QString> &lastSubscriptionError(QuibAdapter &a) { return a.m_lastSubscriptionError; }
    static QStringList &subscriptionDirectRules(QuibAdapter &a) { return a.m_subscriptionDirectRules; }
    static QStringList &subscriptionProxyRules(QuibAdapter &a) { return a.m_subscriptionProxyRules; }
    static QMap<std::int64_t, QMap<int, std::int64_t>> &shopIdsByPlan(QuibAdapter &a) { return a.shopIdsByPlan; }
    static QMap<std::int64_t, QMap<int, YuanAmount>> &pricesByPlan(QuibAdapter &a) { return a.pricesByPlan; }
};
