// Defaults of the store, content and server-list operations for adapters
// that do not serve them (stand-ins in tests override what they use).

#include "panel/adapters/panel_adapter.h"

#include "platform/errors/panel_exception.h"

namespace {

// Each defaulted operation that can fail throws UnsupportedOperationException with this text;
// [[noreturn]] makes the co_return after each call unreachable.
[[noreturn]] void unavailable() { throw UnsupportedOperationException(QStringLiteral("此功能暂不可用")); }

} // namespace

// The throw happens inside the coroutine body, so the caller receives it through the task when the
// task is awaited.
QCoro::Task<ServerListResult> PanelAdapter::getServers()
{
    unavailable();
    // Never reached; the co_return makes this function a coroutine.
    co_return {};
}
QCoro::Task<QList<Plan>> PanelAdapter::getPlans()
{
    unavailable();
    co_return {};
}
QCoro::Task<Coupon> PanelAdapter::checkCoupon(QString, std::int64_t)
{
    unavailable();
    co_return {};
}
QCoro::Task<QList<PaymentMethod>> PanelAdapter::getPaymentMethods()
{
    unavailable();
    co_return {};
}
QCoro::Task<QString> PanelAdapter::createOrder(CreateOrderParams)
{
    unavailable();
    co_return {};
}
QCoro::Task<PayResult> PanelAdapter::checkout(QString, int)
{
    unavailable();
    co_return {};
}
QCoro::Task<PayResult> PanelAdapter::topup(QString, YuanAmount)
{
    unavailable();
    co_return {};
}
QCoro::Task<QList<Order>> PanelAdapter::getOrders()
{
    unavailable();
    co_return {};
}
// Answers pending without any request, so a caller that waits for a paid or cancelled status never
// receives one here.
QCoro::Task<OrderStatus> PanelAdapter::checkOrderStatus(QString) { co_return OrderStatus::pending; }
QCoro::Task<void> PanelAdapter::activateBackpack(std::int64_t)
{
    unavailable();
    co_return;
}
QCoro::Task<void> PanelAdapter::cancelOrder(QString)
{
    unavailable();
    co_return;
}
QCoro::Task<QList<Notice>> PanelAdapter::getNotices()
{
    unavailable();
    co_return {};
}
// An empty feed, never an error.
QCoro::Task<QList<TgNotice>> PanelAdapter::getTgNotices() { co_return {}; }
QCoro::Task<QList<Ticket>> PanelAdapter::getTickets()
{
    unavailable();
    co_return {};
}
QCoro::Task<Ticket> PanelAdapter::getTicketDetail(std::int64_t)
{
    unavailable();
    co_return {};
}
QCoro::Task<void> PanelAdapter::createTicket(QString, QString)
{
    unavailable();
    co_return;
}
QCoro::Task<void> PanelAdapter::replyTicket(std::int64_t, QString)
{
    unavailable();
    co_return;
}
// A default-constructed UserStat, never an error.
QCoro::Task<UserStat> PanelAdapter::getUserStat() { co_return UserStat{}; }
QCoro::Task<InviteInfo> PanelAdapter::getInviteInfo()
{
    unavailable();
    co_return {};
}
QCoro::Task<QString> PanelAdapter::checkIn()
{
    unavailable();
    co_return {};
}
QCoro::Task<GuestConfig> PanelAdapter::getGuestConfig()
{
    unavailable();
    co_return {};
}
