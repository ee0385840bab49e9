#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class PanelAdapter;
class QWidget;

// How a payment ended, as the panel's records tell it (see PaymentCheck).
enum class PaymentResult {
    paid,
    notPaid,         // nothing was paid; the same order may be paid again
    orderLeftUnpaid, // the panel made an order that is not paid: it is paid from the order list, not again here
};

// Where a screen is told that the payment request has been answered (its
// busy mark may go before the payment page opens) and that the outcome is
// being asked for after the page (busy again).
struct PaymentHooks {
    std::function<void()> answered;
    std::function<void()> checking;
};

// The steps every payment screen takes once the method (and an EPay
// method's channel) is chosen: the payment request; the payment page when
// the panel gives one (it closes itself once the panel shows the payment);
// then the panel's records decide the outcome. A balance payment the panel
// accepted is paid at once.
class PaymentRun {
public:
    // `existingOrder`: `tradeNo` is an order of the order list (pay that
    // order); otherwise a trade number of createOrder (a new purchase).
    // Fails with the request's failure, with "支付链接无效" for a page that is
    // no web page, and with the panel's own message when a payment channel
    // answered without a page and no payment shows. When `context` goes away
    // while the request runs, nothing more happens (the result is notPaid).
    static QCoro::Task<PaymentResult> pay(QWidget *context, std::shared_ptr<PanelAdapter> panel, QString tradeNo,
                                          bool existingOrder, int methodId, PaymentHooks hooks = {});
};
