/*
 * Each adapter operation records its call with its arguments in `calls`. When the test left its
 * handler empty, it throws UnsupportedOperationException. Otherwise it awaits the handler and
 * passes the result or exception through. Operations with no handler member come from
 * FAKE_UNSCRIPTED and always throw after recording. getUserStat differs: with no handler it
 * returns a default UserStat.
 */
#include "support/fake_panel_adapter.h"

#include "platform/errors/panel_exception.h"

namespace {
// Never returns, so the caller needs no value after it. The message names the operation that was
// left unscripted.
[[noreturn]] void unscripted(const char *name)
{
    throw UnsupportedOperationException(QStringLiteral("fake adapter: %1 not scripted").arg(QLatin1String(name)));
}
} // namespace

// Defines an override that records only "Name()", because its parameters are unnamed, and then
// throws. The co_return never runs; it makes the body a coroutine returning Task<Ret>, so the
// exception reaches the caller through the awaited task.
#define FAKE_UNSCRIPTED(Ret, Name, ...)                                                                                \
    QCoro::Task<Ret> FakePanelAdapter::Name(__VA_ARGS__)                                                               \
    {                                                                                                                  \
        calls << QStringLiteral(#Name "()");                                                                           \
        unscripted(#Name);                                                                                             \
        co_return Ret();                                                                                               \
    }

QCoro::Task<LoginResult> FakePanelAdapter::login(QString email, QString password)
{
    // Email and password are both written to `calls` as given, in that order.
    calls << QStringLiteral("login(%1,%2)").arg(email, password);
    if (!onLogin)
        unscripted("login");
    co_return co_await onLogin(email, password);
}

QCoro::Task<void> FakePanelAdapter::registerAccount(RegisterParams params)
{
    calls << QStringLiteral("register(%1)").arg(params.email);
    // Stored before the handler check, so a test can inspect the parameters even when registration
    // is unscripted and throws.
    lastRegister = params;
    if (!onRegister)
        unscripted("register");
    co_await onRegister(params);
}

QCoro::Task<void> FakePanelAdapter::sendEmailVerifyCode(QString email, bool isForget)
{
    // isForget is recorded as the word "forget" or "register" rather than as a boolean.
    calls << QStringLiteral("sendEmailVerifyCode(%1,%2)").arg(email, isForget ? "forget" : "register");
    if (!onSendCode)
        unscripted("sendEmailVerifyCode");
    co_await onSendCode(email, isForget);
}

QCoro::Task<void> FakePanelAdapter::resetPassword(QString email, QString code, QString password)
{
    calls << QStringLiteral("resetPassword(%1,%2,%3)").arg(email, code, password);
    if (!onResetPassword)
        unscripted("resetPassword");
    co_await onResetPassword(email, code, password);
}

QCoro::Task<UserInfo> FakePanelAdapter::getUserInfo()
{
    calls << QStringLiteral("getUserInfo()");
    if (!onUserInfo)
        unscripted("getUserInfo");
    co_return co_await onUserInfo();
}

QCoro::Task<SubscribeInfo> FakePanelAdapter::getSubscribeInfo()
{
    calls << QStringLiteral("getSubscribeInfo()");
    if (!onSubscribeInfo)
        unscripted("getSubscribeInfo");
    co_return co_await onSubscribeInfo();
}

QCoro::Task<ServerListResult> FakePanelAdapter::getServers()
{
    calls << QStringLiteral("getServers()");
    if (!onServers)
        unscripted("getServers");
    co_return co_await onServers();
}

QCoro::Task<QList<Plan>> FakePanelAdapter::getPlans()
{
    calls << QStringLiteral("getPlans()");
    if (!onPlans)
        unscripted("getPlans");
    co_return co_await onPlans();
}

QCoro::Task<QString> FakePanelAdapter::checkIn()
{
    calls << QStringLiteral("checkIn()");
    if (!onCheckIn)
        unscripted("checkIn");
    co_return co_await onCheckIn();
}

QCoro::Task<QString> FakePanelAdapter::getQuickLoginUrl()
{
    calls << QStringLiteral("getQuickLoginUrl()");
    if (!onQuickLoginUrl)
        unscripted("getQuickLoginUrl");
    co_return co_await onQuickLoginUrl();
}

QCoro::Task<QList<Ticket>> FakePanelAdapter::getTickets()
{
    calls << QStringLiteral("getTickets()");
    if (!onTickets)
        unscripted("getTickets");
    co_return co_await onTickets();
}

QCoro::Task<Ticket> FakePanelAdapter::getTicketDetail(std::int64_t id)
{
    // The numeric id is recorded in decimal.
    calls << QStringLiteral("getTicketDetail(%1)").arg(id);
    if (!onTicketDetail)
        unscripted("getTicketDetail");
    co_return co_await onTicketDetail(id);
}

QCoro::Task<void> FakePanelAdapter::createTicket(QString title, QString content)
{
    calls << QStringLiteral("createTicket(%1,%2)").arg(title, content);
    if (!onCreateTicket)
        unscripted("createTicket");
    co_await onCreateTicket(title, content);
}

QCoro::Task<void> FakePanelAdapter::replyTicket(std::int64_t id, QString content)
{
    // The arg() calls are chained because the id is numeric. The id fills %1 and the content fills
    // %2.
    calls << QStringLiteral("replyTicket(%1,%2)").arg(id).arg(content);
    if (!onReplyTicket)
        unscripted("replyTicket");
    co_await onReplyTicket(id, content);
}

QCoro::Task<UserStat> FakePanelAdapter::getUserStat()
{
    calls << QStringLiteral("getUserStat()");
    if (!onUserStat)
        co_return UserStat{}; // never fails, as the real one
    co_return co_await onUserStat();
}

QCoro::Task<InviteInfo> FakePanelAdapter::getInviteInfo()
{
    calls << QStringLiteral("getInviteInfo()");
    if (!onInviteInfo)
        unscripted("getInviteInfo");
    co_return co_await onInviteInfo();
}

QCoro::Task<GuestConfig> FakePanelAdapter::getGuestConfig()
{
    calls << QStringLiteral("getGuestConfig()");
    if (!onGuestConfig)
        unscripted("getGuestConfig");
    co_return co_await onGuestConfig();
}

// These operations have no handler member, so each call records its name and throws, whatever the
// test set up.
FAKE_UNSCRIPTED(QString, getEncryptedSubscription)
FAKE_UNSCRIPTED(BackpackResult, getBackpack)
FAKE_UNSCRIPTED(Coupon, checkCoupon, QString, std::int64_t)
FAKE_UNSCRIPTED(QList<PaymentMethod>, getPaymentMethods)
FAKE_UNSCRIPTED(QString, createOrder, CreateOrderParams)
FAKE_UNSCRIPTED(PayResult, checkout, QString, int)
FAKE_UNSCRIPTED(PayResult, topup, QString, YuanAmount)
FAKE_UNSCRIPTED(QList<Order>, getOrders)
FAKE_UNSCRIPTED(OrderStatus, checkOrderStatus, QString)
FAKE_UNSCRIPTED(void, activateBackpack, std::int64_t)
FAKE_UNSCRIPTED(void, cancelOrder, QString)
FAKE_UNSCRIPTED(QList<Notice>, getNotices)
FAKE_UNSCRIPTED(QList<TgNotice>, getTgNotices)
