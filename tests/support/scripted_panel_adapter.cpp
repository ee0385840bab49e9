/*
 * Gives each PanelAdapter operation a canned answer. Most operations first go through answer,
 * which logs the operation's name and, while offline, throws a connection-error HttpError before
 * any data is returned. Three operations (checkOrderStatus, getTgNotices, getUserStat) log their
 * name directly and never throw. The last two of these return an empty value instead while
 * offline. Operations without a matching public field return default-constructed values.
 */
#include "support/scripted_panel_adapter.h"

#include "auth/auth_store.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_error.h"

// The name is recorded before the throw, so count() includes calls that failed while offline.
void ScriptedPanelAdapter::answer(const char *name)
{
    calls << QString::fromLatin1(name);
    if (offline)
        throw HttpError(HttpErrorKind::ConnectionError, HttpRequest(), QStringLiteral("Connection refused"));
}

// Builds the record through Server::fromJson from fixed type, host, port and uuid fields; only id
// and name vary between calls.
Server ScriptedPanelAdapter::server(qint64 id, const QString &name)
{
    Json map = Json::object();
    map["id"] = id;
    map["name"] = name.toStdString();
    map["type"] = "vless";
    map["host"] = "127.0.0.1";
    map["port"] = 443;
    map["uuid"] = "00000000-0000-0000-0000-000000000000";
    return Server::fromJson(map);
}

QCoro::Task<LoginResult> ScriptedPanelAdapter::login(QString, QString)
{
    // answer runs first, so an offline login throws before any token reaches the store; with no
    // store, a login only records itself.
    answer("login");
    if (m_store)
        co_await m_store->saveToken(QStringLiteral("scripted-token"));
    co_return LoginResult{};
}
QCoro::Task<void> ScriptedPanelAdapter::registerAccount(RegisterParams)
{
    answer("registerAccount");
    co_return;
}
QCoro::Task<void> ScriptedPanelAdapter::sendEmailVerifyCode(QString, bool)
{
    answer("sendEmailVerifyCode");
    co_return;
}
QCoro::Task<void> ScriptedPanelAdapter::resetPassword(QString, QString, QString)
{
    answer("resetPassword");
    co_return;
}
QCoro::Task<UserInfo> ScriptedPanelAdapter::getUserInfo()
{
    answer("getUserInfo");
    co_return user;
}
QCoro::Task<SubscribeInfo> ScriptedPanelAdapter::getSubscribeInfo()
{
    answer("getSubscribeInfo");
    co_return subscribeInfo;
}
QCoro::Task<QString> ScriptedPanelAdapter::getQuickLoginUrl()
{
    answer("getQuickLoginUrl");
    co_return QString();
}
QCoro::Task<QString> ScriptedPanelAdapter::getEncryptedSubscription()
{
    answer("getEncryptedSubscription");
    co_return QString();
}
QCoro::Task<BackpackResult> ScriptedPanelAdapter::getBackpack()
{
    answer("getBackpack");
    co_return BackpackResult{};
}
QCoro::Task<ServerListResult> ScriptedPanelAdapter::getServers()
{
    answer("getServers");
    // The offline check inside answer comes first, so offline always yields an HttpError, and
    // failServers yields a PanelException only while online.
    if (failServers)
        throw PanelException(QStringLiteral("订阅获取失败"));
    co_return ServerListResult{servers};
}
QCoro::Task<QList<Plan>> ScriptedPanelAdapter::getPlans()
{
    answer("getPlans");
    co_return plans;
}
QCoro::Task<Coupon> ScriptedPanelAdapter::checkCoupon(QString, std::int64_t)
{
    answer("checkCoupon");
    co_return Coupon{};
}
QCoro::Task<QList<PaymentMethod>> ScriptedPanelAdapter::getPaymentMethods()
{
    answer("getPaymentMethods");
    co_return {};
}
QCoro::Task<QString> ScriptedPanelAdapter::createOrder(CreateOrderParams)
{
    answer("createOrder");
    co_return QString();
}
QCoro::Task<PayResult> ScriptedPanelAdapter::checkout(QString, int)
{
    answer("checkout");
    co_return PayResult{};
}
QCoro::Task<PayResult> ScriptedPanelAdapter::topup(QString, YuanAmount)
{
    answer("topup");
    co_return PayResult{};
}
QCoro::Task<QList<Order>> ScriptedPanelAdapter::getOrders()
{
    answer("getOrders");
    co_return {};
}
QCoro::Task<OrderStatus> ScriptedPanelAdapter::checkOrderStatus(QString)
{
    // Bypasses answer: the status is always pending and the call never throws, even while offline.
    calls << QStringLiteral("checkOrderStatus");
    co_return OrderStatus::pending;
}
QCoro::Task<void> ScriptedPanelAdapter::activateBackpack(std::int64_t)
{
    answer("activateBackpack");
    co_return;
}
QCoro::Task<void> ScriptedPanelAdapter::cancelOrder(QString)
{
    answer("cancelOrder");
    co_return;
}
QCoro::Task<QList<Notice>> ScriptedPanelAdapter::getNotices()
{
    answer("getNotices");
    co_return notices;
}
QCoro::Task<QList<TgNotice>> ScriptedPanelAdapter::getTgNotices()
{
    calls << QStringLiteral("getTgNotices");
    // While offline this returns an empty list rather than throwing, and the scripted tgNotices
    // are left untouched.
    co_return offline ? QList<TgNotice>{} : tgNotices;
}
QCoro::Task<QList<Ticket>> ScriptedPanelAdapter::getTickets()
{
    answer("getTickets");
    co_return {};
}
QCoro::Task<Ticket> ScriptedPanelAdapter::getTicketDetail(std::int64_t)
{
    answer("getTicketDetail");
    co_return Ticket{};
}
QCoro::Task<void> ScriptedPanelAdapter::createTicket(QString, QString)
{
    answer("createTicket");
    co_return;
}
QCoro::Task<void> ScriptedPanelAdapter::replyTicket(std::int64_t, QString)
{
    answer("replyTicket");
    co_return;
}
QCoro::Task<UserStat> ScriptedPanelAdapter::getUserStat()
{
    // Bypasses answer as getTgNotices does; while offline it returns a default-constructed
    // UserStat instead of the scripted one.
    calls << QStringLiteral("getUserStat");
    co_return offline ? UserStat{} : userStat;
}
QCoro::Task<InviteInfo> ScriptedPanelAdapter::getInviteInfo()
{
    answer("getInviteInfo");
    co_return InviteInfo{};
}
QCoro::Task<QString> ScriptedPanelAdapter::checkIn()
{
    answer("checkIn");
    co_return QString();
}
QCoro::Task<GuestConfig> ScriptedPanelAdapter::getGuestConfig()
{
    answer("getGuestConfig");
    co_return guestConfig;
}
