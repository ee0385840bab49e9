#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

enum class OrderStatus : int { pending = 0, paid = 1, cancelled = 2, completed = 3 };

struct OrderStatuses {
    // The status with that value; pending for any other number.
    static OrderStatus fromValue(int value);
    static int value(OrderStatus s) { return int(s); }
    // "待支付", "已支付", "已取消", "已完成"
    static QString label(OrderStatus s);
};

// One entry of the order list.
struct Order {
    QString id;
    std::optional<std::int64_t> planId; // the order list never names it
    std::optional<QString> shop;
    QString period = QStringLiteral("一次性");
    std::int64_t total = 0; // fen
    int status = int(OrderStatus::paid);
    std::int64_t createdAt = 0; // Unix seconds

    // A top-up of the balance, as the panel names those orders.
    bool isTopup() const { return shop == QStringLiteral("余额充值"); }
};

struct PaymentMethod {
    int id = 0;
    QString name;
    QString kind;
};

// type 1: `data` is a payment page URL to open; type -1: nothing to open,
// `data` is a message for the user.
struct PayResult {
    int type = -1;
    QString data;
};

// The methods that may pay `order`: a top-up is never paid from the balance
// it fills.
QList<PaymentMethod> methodsToPay(const Order &order, QList<PaymentMethod> methods);

struct Coupon {
    QString code;
    int type = 1;           // always an amount off
    std::int64_t value = 0; // fen
};
