/*
 * Maps the panel's numeric order status to OrderStatus, and each status to its display text.
 */
#include "models/order.h"

OrderStatus OrderStatuses::fromValue(int value)
{
    switch (value) {
    case 1: return OrderStatus::paid;
    case 2: return OrderStatus::cancelled;
    case 3: return OrderStatus::completed;
    // Any number other than 1 to 3, including 0 and negatives, becomes pending.
    default: return OrderStatus::pending;
    }
}

QString OrderStatuses::label(OrderStatus s)
{
    switch (s) {
    case OrderStatus::pending: return QStringLiteral("待支付");
    case OrderStatus::paid: return QStringLiteral("已支付");
    case OrderStatus::cancelled: return QStringLiteral("已取消");
    case OrderStatus::completed: return QStringLiteral("已完成");
    }
    // Reached only for a value outside the enum, giving an empty text.
    return {};
}
