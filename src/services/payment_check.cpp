/*
 * Tells from the panel's records whether a payment went through. The factory functions take a
 * "before" figure: order ids before a purchase, nothing for an existing order, or the balance
 * before a top-up. A failing panel read in a factory propagates to the caller. checkWith later
 * reads the records again and compares them with that figure. Any std::exception during the check
 * turns into unknown.
 */
#include "services/payment_check.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"

#include "panel/adapters/panel_adapter.h"

#include <QDebug>

namespace {

bool isPaid(int status)
{
    // The raw status goes through OrderStatuses::fromValue; only paid and completed count as paid.
    const OrderStatus s = OrderStatuses::fromValue(status);
    return s == OrderStatus::paid || s == OrderStatus::completed;
}

} // namespace

QCoro::Task<PaymentCheck> PaymentCheck::beforePurchase(std::shared_ptr<PanelAdapter> panel)
{
    PaymentCheck check(Kind::purchase, panel);
    const QList<Order> orders = co_await panel->getOrders();
    for (const Order &o : orders)
        check.m_ordersBefore.insert(o.id);
    co_return check;
}

PaymentCheck PaymentCheck::forExistingOrder(std::shared_ptr<PanelAdapter> panel, QString orderId)
{
    PaymentCheck check(Kind::existingOrder, std::move(panel));
    check.m_orderId = std::move(orderId);
    return check;
}

QCoro::Task<PaymentCheck> PaymentCheck::beforeTopup(std::shared_ptr<PanelAdapter> panel, qint64 amountFen)
{
    PaymentCheck check(Kind::topup, panel);
    const UserInfo user = co_await panel->getUserInfo();
    check.m_balanceBefore = user.balance;
    check.m_amountFen = amountFen;
    co_return check;
}

QCoro::Task<PaymentCheck::Outcome> PaymentCheck::checkWith(PaymentCheck self)
{
    try {
        switch (self.m_kind) {
        case Kind::purchase: {
            const QList<Order> orders = co_await self.m_panel->getOrders();
            bool newOrder = false;
            // Only orders missing from the earlier snapshot are considered. The first new paid one
            // returns paid at once: before {A,B}, after {A,B,C pending} gives orderLeftUnpaid, and
            // after {A,B} alone gives notPaid.
            for (const Order &o : orders) {
                if (self.m_ordersBefore.contains(o.id))
                    continue;
                if (isPaid(o.status))
                    co_return Outcome::paid;
                newOrder = true;
            }
            co_return newOrder ? Outcome::orderLeftUnpaid : Outcome::notPaid;
        }
        case Kind::existingOrder: {
            // The list itself, not checkOrderStatus: that one reads a list it
            // could not get as "pending".
            const QList<Order> orders = co_await self.m_panel->getOrders();
            for (const Order &o : orders)
                if (o.id == self.m_orderId)
                    co_return isPaid(o.status) ? Outcome::paid : Outcome::notPaid;
            co_return Outcome::notPaid;
        }
        case Kind::topup: {
            const UserInfo user = co_await self.m_panel->getUserInfo();
            // The rise must reach the amount: before 1000 fen with 500 requested, a balance of
            // 1500 is paid and 1400 is notPaid.
            co_return user.balance - self.m_balanceBefore.value_or(0) >= self.m_amountFen ? Outcome::paid
                                                                                          : Outcome::notPaid;
        }
        }
    } catch (const std::exception &e) {
        qCDebug(lcStore).noquote() << "[store] payment check failed, the outcome is unknown:" << exceptionText(e);
    }
    // Reached only after a caught failure, or for a kind that the switch does not handle.
    co_return Outcome::unknown;
}
