#pragma once

#include "models/order.h"

#include <QColor>
#include <QString>

// How an order's status reads, one table for the order list and the receipt:
// a status number the client does not know counts as waiting for payment, so
// both screens say the same for it, and an order still waiting reads as
// waiting on the receipt too, never as a failed one.
struct OrderStatusLook {
    OrderStatus status = OrderStatus::pending;
    QString label;    // "待支付", "已支付", "已取消", "已完成"
    QString headline; // the receipt's big line: "交易成功", "交易失败" or "待支付"
    bool succeeded = false;
    bool payable = false; // the list offers "取消订单" and "继续支付"
    QColor tint;          // the chip's pill
    QColor ink;           // the chip's text

    static OrderStatusLook of(int statusValue);
};
