/*
 * Connects the shared payment desk to one window. The constructor gives the desk a page presenter
 * that opens the payment web sheet over the attached widget. It listens for payments that no
 * screen claimed and shows them as a snackbar. It also closes any open payment sheet once the desk
 * has no current payment and holds none. The host is a QObject child of its widget, so it is
 * destroyed with that widget, and it holds the desk only weakly. An unknown outcome offers a
 * recheck, which asks the desk to re-read its held payments and reports the best outcome found.
 */
#include "pages/shared/payment_desk_host.h"

#include "pages/error_text.h"
#include "pages/shared/payment_websheet.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/payment_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"

#include <QUrl>

namespace {

// A free coroutine (no lambda captures to lose): the page over `widget`'s
// window until it closes.
QCoro::Task<bool> presentPage(QPointer<QWidget> widget, QString url, PaymentWebSheet::FinishedProbe finished)
{
    // The desk may ask for a page after the window is gone; the page then counts as not finished.
    if (!widget)
        co_return false;
    co_return co_await PaymentWebSheet::open(widget.get(), QUrl(url), std::move(finished));
}

// The payment pages still open over `widget`'s window.
void closePaymentPages(QWidget *widget)
{
    if (!widget)
        return;
    // Closing the enclosing bottom sheet with false gives the same result as the close button, so
    // each pending open() resolves false.
    for (_WindowsPaymentSheet *page : widget->window()->findChildren<_WindowsPaymentSheet *>())
        if (BottomSheet *sheet = BottomSheet::of(page))
            sheet->close(QVariant(false));
}

} // namespace

std::shared_ptr<PaymentDesk> PaymentDeskHost::deskFor(Container *container, QWidget *widget)
{
    std::shared_ptr<PaymentDesk> desk = container->read(paymentDeskProvider);
    // A new host is attached only when no presenter exists; it is placed on the top-level window,
    // not on the asking screen.
    if (!desk->hasPagePresenter() && widget)
        attach(desk, widget->window());
    return desk;
}

PaymentDeskHost *PaymentDeskHost::attach(std::shared_ptr<PaymentDesk> desk, QWidget *widget)
{
    // The QObject parent is `widget`, so the widget owns the returned host and it needs no delete.
    return new PaymentDeskHost(std::move(desk), widget);
}

PaymentDeskHost::PaymentDeskHost(std::shared_ptr<PaymentDesk> desk, QWidget *widget)
    : QObject(widget), m_desk(desk), m_widget(widget)
{
    setObjectName(QStringLiteral("paymentDeskHost"));
    // The presenter captures a QPointer so that a page asked for after the window is destroyed
    // sees null rather than a dangling widget.
    QPointer<QWidget> target(widget);
    desk->setPagePresenter(
        [target](QString url, PaymentWebSheet::FinishedProbe finished) {
            return presentPage(target, std::move(url), std::move(finished));
        },
        this);
    connect(desk.get(), &PaymentDesk::unclaimed, this, &PaymentDeskHost::announce);
    // A sign-out ends the client's waiting: the page it showed goes too.
    connect(desk.get(), &PaymentDesk::changed, this, [this] {
        // The desk is held weakly and may already be gone when the signal arrives.
        const std::shared_ptr<PaymentDesk> d = m_desk.lock();
        // Pages close only when there is no current payment and held payments number zero; a
        // payment still being waited on keeps its page.
        if (d && !d->current() && d->heldCount() == 0)
            closePaymentPages(m_widget);
    });
}

QString PaymentDeskHost::outcomeText(const PaymentDesk::Payment &payment)
{
    const bool topup = payment.trade.kind == PaymentDesk::Trade::Kind::topup;
    // For a top-up with a panel message and a known state, the panel's text wins: a top-up notPaid
    // with message "X" yields "X" before the switch is reached.
    if (topup && !payment.panelMessage.isEmpty() && payment.state != PaymentDesk::State::unknown)
        return payment.panelMessage;
    switch (payment.state) {
    case PaymentDesk::State::paid: return topup ? QStringLiteral("充值成功！余额已到账") : QStringLiteral("支付成功！");
    case PaymentDesk::State::unknown: return PaymentDesk::unknownOutcomeText;
    case PaymentDesk::State::notPaid:
        // With a failure, top-ups use the plain error text and purchases use the store wording.
        if (payment.failure)
            return topup ? ErrorText::plain(payment.failure) : ErrorText::forStore(payment.failure);
        if (topup)
            return payment.panelMessage.isEmpty() ? QStringLiteral("支付未完成，请稍后在我的页面刷新余额")
                                                  : payment.panelMessage;
        return QStringLiteral("支付未完成，可稍后在订单页查看");
    default: return QStringLiteral("支付未完成，可稍后在订单页查看");
    }
}

void PaymentDeskHost::announce(const PaymentDesk::Payment &payment)
{
    // m_widget is a QPointer and is null once the window is destroyed.
    if (!m_widget)
        return;
    switch (payment.state) {
    case PaymentDesk::State::paid: Snackbar::show(m_widget, outcomeText(payment), SnackKind::success); break;
    case PaymentDesk::State::unknown: showUnknown(); break;
    case PaymentDesk::State::notPaid:
        // The error style is used only when a failure is attached; a plain not-paid outcome gets a
        // neutral snackbar.
        Snackbar::show(m_widget, outcomeText(payment), payment.failure ? SnackKind::error : SnackKind::plain);
        break;
    default: Snackbar::show(m_widget, outcomeText(payment)); break;
    }
}

void PaymentDeskHost::showUnknown()
{
    if (!m_widget)
        return;
    // The snackbar action may fire after the host is destroyed, so it captures a QPointer instead
    // of a raw this.
    QPointer<PaymentDeskHost> self(this);
    Snackbar::showWithAction(m_widget, PaymentDesk::unknownOutcomeText, QStringLiteral("重新查询"), [self] {
        if (self)
            detachTask(self->recheck(), lcStore(), QStringLiteral("[store] payment recheck"));
    });
}

QCoro::Task<void> PaymentDeskHost::recheck()
{
    const std::shared_ptr<PaymentDesk> desk = m_desk.lock();
    if (!desk)
        co_return;
    // The host or its window can vanish while the held payments are re-read, so both are tested
    // after the await.
    QPointer<PaymentDeskHost> self(this);
    const QList<PaymentDesk::State> outcomes = co_await desk->recheckHeld();
    if (!self || !m_widget)
        co_return;
    // Paid takes priority over unknown, and unknown over not paid. For example, {notPaid, paid}
    // gives success, and {notPaid, unknown} offers the recheck again. An empty list shows nothing.
    if (outcomes.contains(PaymentDesk::State::paid))
        Snackbar::show(m_widget, QStringLiteral("支付成功！"), SnackKind::success);
    else if (outcomes.contains(PaymentDesk::State::unknown))
        showUnknown();
    else if (!outcomes.isEmpty())
        Snackbar::show(m_widget, QStringLiteral("支付未完成，可稍后在订单页查看"));
}
