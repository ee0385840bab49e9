#include "pages/shared/payment_run.h"

#include "pages/shared/epay_channel_dialog.h"
#include "pages/shared/payment_websheet.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/errors/panel_exception.h"
#include "platform/logging/log_categories.h"
#include "services/payment_check.h"
#include "widgets/screen_guard.h"

#include <QDebug>
#include <QUrl>

#include <optional>

namespace {

QCoro::Task<bool> isPaid(QCoro::Task<PaymentCheck::Outcome> check)
{
    co_return co_await std::move(check) == PaymentCheck::Outcome::paid;
}

} // namespace

const QString PaymentRun::unknownOutcomeText = QStringLiteral("支付结果暂时无法确认，请稍后在订单页查看");

QCoro::Task<std::optional<int>> PaymentRun::methodIdFor(QWidget *context, PaymentMethod method)
{
    if (!EPayChannelDialog::isEPay(method))
        co_return method.id;
    const std::optional<QString> channel = co_await EPayChannelDialog::_pickEPayChannel(context, method.name);
    if (!channel)
        co_return std::nullopt;
    co_return EPayChannelDialog::methodIdFor(*channel);
}

QCoro::Task<PaymentResult> PaymentRun::pay(QWidget *context, std::shared_ptr<PanelAdapter> panel, QString tradeNo,
                                           bool existingOrder, int methodId)
{
    ScreenGuard guard(context);
    const bool balance = methodId == 0;
    // A purchase is judged by the orders that exist before it is asked for
    // (the request itself makes the order).
    // (No co_await inside a conditional expression: the compiler destroys
    // its temporary twice.)
    std::optional<PaymentCheck> taken;
    if (existingOrder)
        taken = PaymentCheck::forExistingOrder(panel, tradeNo);
    else
        taken = co_await PaymentCheck::beforePurchase(panel);
    if (!guard)
        co_return PaymentResult::notPaid;
    const PaymentCheck check = *taken;

    const PayResult result = co_await panel->checkout(tradeNo, methodId);
    if (!guard)
        co_return PaymentResult::notPaid;

    if (result.type != 1) {
        if (balance)
            co_return PaymentResult::paid;
        // A channel without a page: paid only when the records show it.
        const PaymentCheck::Outcome outcome = co_await check.check();
        if (outcome == PaymentCheck::Outcome::paid)
            co_return PaymentResult::paid;
        if (outcome == PaymentCheck::Outcome::unknown)
            co_return PaymentResult::unknown;
        qCDebug(lcStore).noquote() << "[store] payment answered without a page and nothing was paid";
        // "支付成功" is only the client's stand-in for a missing message:
        // never the text of a payment that did not happen.
        throw PanelException(
            result.data == QStringLiteral("支付成功") ? QStringLiteral("支付未完成，可稍后在订单页查看") : result.data);
    }

    QCoro::Task<PaymentResult> follow = followPage(context, check, result.data);
    co_return co_await std::move(follow);
}

QCoro::Task<PaymentResult> PaymentRun::followPage(QWidget *context, PaymentCheck check, QString link)
{
    // The probe and the link are named locals, not temporaries of the
    // awaited call: the compiler destroys such temporaries twice. (And the
    // probe is no coroutine lambda: its captures would go with the sheet
    // while a check still runs.)
    const PaymentCheck after = check;
    PaymentWebSheet::FinishedProbe probe = [after] { return isPaid(after.check()); };
    const QUrl url(link);
    const bool finished = co_await PaymentWebSheet::open(context, url, probe);
    if (finished)
        co_return PaymentResult::paid;
    const PaymentCheck::Outcome outcome = co_await after.check();
    switch (outcome) {
    case PaymentCheck::Outcome::paid: co_return PaymentResult::paid;
    case PaymentCheck::Outcome::orderLeftUnpaid: co_return PaymentResult::orderLeftUnpaid;
    case PaymentCheck::Outcome::unknown: co_return PaymentResult::unknown;
    case PaymentCheck::Outcome::notPaid: break;
    }
    co_return PaymentResult::notPaid;
}

QCoro::Task<TopupRunResult> PaymentRun::topUp(QWidget *context, std::shared_ptr<PanelAdapter> panel, QString channel,
                                              qint64 amountFen)
{
    ScreenGuard guard(context);
    // A payment page closing says nothing about money: the balance read now
    // and after the page decides.
    const PaymentCheck check = co_await PaymentCheck::beforeTopup(panel, amountFen);
    if (!guard)
        co_return TopupRunResult{PaymentResult::notPaid, {}};
    // The amount goes out as the decimal of its fen (19.9, never a double's
    // 19.899999...).
    const PayResult result = co_await panel->topup(channel, YuanAmount::fromFen(amountFen));
    if (!guard)
        co_return TopupRunResult{PaymentResult::notPaid, {}};
    if (result.type != 1 || result.data.isEmpty())
        co_return TopupRunResult{std::nullopt, result.data};
    QCoro::Task<PaymentResult> follow = followPage(context, check, result.data);
    const PaymentResult outcome = co_await std::move(follow);
    co_return TopupRunResult{outcome, {}};
}
