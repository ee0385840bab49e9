#pragma once

#include "models/order.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// The channel dialog of an "EPay" payment method: which of the service's
// two channels the payment page is for.
class EPayChannelDialog {
public:
    // Titled with the method's name and " — 选择通道": "支付宝" answers
    // "alipay", "微信支付" answers "wxpay"; "取消" or dismissing answers none.
    static QCoro::Task<std::optional<QString>> pick(QWidget *from, QString methodName);
    static bool isEPay(const PaymentMethod &method) { return method.kind == QLatin1String("EPay"); }
    // The payment method whose channel the panel names as the user chose it
    // ("alipay" is method 1, "wxpay" the panel's "wechat", method 2).
    static int methodIdFor(const QString &channel);
};
