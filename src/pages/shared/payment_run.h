#pragma once

#include "models/order.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class PanelAdapter;
class PaymentCheck;
class QWidget;

// How a payment ended, as the panel's records tell it (see PaymentCheck).
enum class PaymentResult {
    paid,
    notPaid,         // nothing was paid; the same order may be paid again
    orderLeftUnpaid, // the panel made an order that is not paid: it is paid from the order list, not again here
    unknown,         // the records could not be read: the same trade is not offered again until they say unpaid
};

// A top-up's end: the outcome the balance tells, or, when the panel answered
// without a payment page, none and the panel's own message.
struct TopupRunResult {
    std::optional<PaymentResult> outcome;
    QString panelMessage;
};

// The steps every payment screen takes, so the money rules live in one
// place: the method id (an EPay method's channel chosen first); the payment
// request; the payment page when the panel gives one (it closes itself once
// the panel shows the payment); then the panel's records decide the outcome.
// A balance payment the panel accepted is paid at once.
//
// The screens stay busy from the request until the outcome is decided. What
// runs after an await never touches `context` once it is gone: a screen's
// own steps after these calls test their ScreenGuard first, and hooks a
// screen hands on (the payment sheet's Actions) guard themselves.
class PaymentRun {
public:
    // What the screens say when the outcome is unknown.
    static const QString unknownOutcomeText; // "支付结果暂时无法确认，请稍后在订单页查看"

    // The id a payment with `method` is sent with: its own, or, for an EPay
    // method, the one of the channel the user picks in _pickEPayChannel
    // (none when the dialog is cancelled).
    static QCoro::Task<std::optional<int>> methodIdFor(QWidget *context, PaymentMethod method);

    // `existingOrder`: `tradeNo` is an order of the order list (pay that
    // order); otherwise a trade number of createOrder (a new purchase).
    // Fails with the request's failure, with "支付链接无效" for a page that is
    // no web page, and with the panel's own message when a payment channel
    // answered without a page and no payment shows. When `context` goes away
    // while the request runs, nothing more happens (the result is notPaid).
    static QCoro::Task<PaymentResult> pay(QWidget *context, std::shared_ptr<PanelAdapter> panel, QString tradeNo,
                                          bool existingOrder, int methodId);

    // A top-up of `amountFen` through `channel`: the balance before and
    // after decides. Fails with the request's failure or "支付链接无效".
    static QCoro::Task<TopupRunResult> topUp(QWidget *context, std::shared_ptr<PanelAdapter> panel, QString channel,
                                             qint64 amountFen);

private:
    // The payment page of `link` (closing itself once `check` sees the
    // payment), then the records.
    static QCoro::Task<PaymentResult> followPage(QWidget *context, PaymentCheck check, QString link);
};
