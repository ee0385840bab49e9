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
    // The plan sheet, the checkout page and the order card all ask this one.
    static QCoro::Task<std::optional<QString>> _pickEPayChannel(QWidget *from, QString methodName);
    static bool isEPay(const PaymentMethod &method) { return method.kind == QLatin1String("EPay"); }
    // The method id the payment is sent with once a channel is chosen: 1 for
    // "alipay", 2 for "wxpay" (the panel's "wechat"), whichever EPay row was
    // tapped. The purchase request names its channel (`type` "alipay" or
    // "wechat") from the method id alone, so this is how the user's choice
    // reaches the panel; paying with the tapped row's own id would send the
    // other channel whenever the user picks the one the row is not named for.
    static int methodIdFor(const QString &channel);
};
