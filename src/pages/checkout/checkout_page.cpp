/*
 * Buys one plan for one period in three steps, each drawn by rebuild() as a fresh body widget
 * placed above the scroll column's stretch. State that must outlive a body (step, typed coupon
 * text, placing and paying flags, trade number, payment methods, paid flag) lives in members,
 * while the widget pointers are cleared and set again by each build. PurchaseCoupon holds the
 * coupon and its check; its changed signal either redraws the step or only marks the confirm
 * buttons busy. _placeOrder creates the order and fetches payment methods before moving to the
 * payment step; _checkout runs one payment through PaymentRun and then shows the result, stays, or
 * pops the page. After each await both coroutines stop at once if their ScreenGuard tests false.
 */
#include "pages/checkout/checkout_page.h"

#include "pages/error_text.h"
#include "pages/shared/payment_run.h"
#include "pages/shared/purchase_coupon.h"
#include "pages/shared/store_format.h"
#include "pages/shared/store_widgets.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/format/display_name.h"
#include "platform/logging/log_categories.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/busy_button.h"
#include "widgets/page_stack.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// A null container falls back to Container::current(), so every later read of the panel adapter
// has a container.
CheckoutPage::CheckoutPage(Plan plan, SubscriptionPeriod period, Container *container, QWidget *parent)
    : QWidget(parent), m_plan(std::move(plan)), m_period(period),
      m_container(container ? container : Container::current())
{
    setObjectName(QStringLiteral("checkoutPage"));
    setAutoFillBackground(true);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QWidget *bar = StoreUi::titleBar(QString(), true, this);
    // The title label is looked up by its object name inside the bar; rebuild() writes the current
    // step's title into it on every redraw.
    m_title = bar->findChild<QLabel *>(QStringLiteral("pageTitle"));
    page->addWidget(bar);
    m_bodyLayout = StoreUi::scrollColumn(this, page);
    // The stretch goes in before any body, and each body is inserted at index 0, so the step's
    // content always sits above the stretch at the top of the column.
    m_bodyLayout->addStretch(1);
    m_coupon = new PurchaseCoupon(this);
    // While a check runs only its buttons wait (the field keeps its focus);
    // its answer redraws the step.
    connect(m_coupon, &PurchaseCoupon::changed, this, [this] {
        // On the payment and result steps m_verify and m_next are null, so a coupon change there
        // only matters once the check ends and the step is redrawn.
        if (!m_coupon->checking()) {
            rebuild();
        } else if (m_verify && m_next) {
            m_verify->setBusy(true);
            m_next->setBusy(true);
        }
    });
    rebuild();
}

// An unpriced period gives 0 rather than failing, which is why the constructor requires a priced
// period.
qint64 CheckoutPage::fullPrice() const { return m_plan.priceOf(m_period).value_or(0); }

std::optional<Coupon> CheckoutPage::appliedCoupon() const { return m_coupon->coupon(); }

// PurchaseCoupon works out the amount due from the full price and its current coupon, if any.
qint64 CheckoutPage::_finalPrice() const { return m_coupon->amountDue(fullPrice()); }

QString CheckoutPage::title() const
{
    switch (m_step) {
    case _Step::confirm: return QStringLiteral("确认订单");
    case _Step::payment: return QStringLiteral("选择支付方式");
    case _Step::result: return QStringLiteral("支付结果");
    }
    // Reached only for a value outside the three steps; the title is then empty.
    return {};
}

void CheckoutPage::setStep(_Step step)
{
    m_step = step;
    rebuild();
}

void CheckoutPage::rebuild()
{
    // The field is destroyed with the old body, so its text is kept here and put back by
    // buildConfirm.
    if (m_couponField)
        m_couponText = m_couponField->text();
    if (m_body) {
        // Hidden first because deleteLater only deletes once control returns to the event loop;
        // without the hide the old body would show beside the new one until then.
        m_body->hide();
        m_body->deleteLater();
    }
    // These pointers belonged to the old body. Only the builder of the current step sets them
    // again, so on the payment and result steps the coupon field and the confirm buttons are null;
    // _applyCoupon returns early on the null field for this reason.
    m_couponField = nullptr;
    m_verify = m_next = nullptr;
    m_backToConfirm = m_done = nullptr;
    m_methodCards.clear();
    m_title->setText(title());
    switch (m_step) {
    case _Step::confirm: m_body = buildConfirm(); break;
    case _Step::payment: m_body = buildPayment(); break;
    case _Step::result: m_body = buildResult(); break;
    }
    m_bodyLayout->insertWidget(0, m_body);
}

QWidget *CheckoutPage::buildConfirm()
{
    const ColorScheme &cs = Theme::scheme();
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    QFrame *card = StoreUi::card(body, QStringLiteral("orderCard"));
    auto *cc = new QVBoxLayout(card);
    cc->setContentsMargins(18, 16, 18, 16);
    cc->setSpacing(6);
    cc->addWidget(StoreUi::text(DisplayName::clean(m_plan.name), card, 17, true));
    cc->addWidget(StoreUi::muted(SubscriptionPeriods::label(m_period) + QStringLiteral("  原价 ") +
                                     StoreFormat::fmtCents(fullPrice()),
                                 card, 14));
    if (m_plan.transferEnable > 0)
        cc->addWidget(StoreUi::muted(
            QStringLiteral("流量：") + StoreFormat::checkoutTraffic(m_plan.transferEnable >> 30), card, 14));
    col->addWidget(card);

    auto *couponRow = new QHBoxLayout;
    auto *field = new QWidget(body);
    auto *fc = new QVBoxLayout(field);
    fc->setContentsMargins(0, 0, 0, 0);
    fc->setSpacing(2);
    fc->addWidget(StoreUi::muted(QStringLiteral("🏷 优惠码（可选）"), field, 12));
    m_couponField = new QLineEdit(field);
    m_couponField->setObjectName(QStringLiteral("couponField"));
    m_couponField->setText(m_couponText);
    m_couponField->setMinimumHeight(40);
    m_couponField->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 10px;"
                       " font-size: 14px; color: %2; background: %3; }")
            .arg(cs.outline.name(), cs.onSurface.name(), cs.surface.name()));
    connect(m_couponField, &QLineEdit::returnPressed, this,
            [this] { detachTask(_applyCoupon(), lcUi(), QStringLiteral("[ui] checkout page applyCoupon")); });
    fc->addWidget(m_couponField);
    couponRow->addWidget(field, 1);
    m_verify = StoreUi::tonalButton(QStringLiteral("验证"), body);
    m_verify->setObjectName(QStringLiteral("verifyButton"));
    m_verify->setMinimumHeight(40);
    // The verify button is busy while a check runs and disabled during a check or while an order
    // is being placed.
    m_verify->setBusy(m_coupon->checking());
    m_verify->setEnabled(!m_coupon->checking() && !m_placing);
    connect(m_verify, &QPushButton::clicked, this,
            [this] { detachTask(_applyCoupon(), lcUi(), QStringLiteral("[ui] checkout page applyCoupon")); });
    couponRow->addWidget(m_verify, 0, Qt::AlignBottom);
    col->addLayout(couponRow);

    // Shown only while the coupon holds a result; its value is formatted by the same cents
    // formatter as the prices.
    if (const std::optional<Coupon> &coupon = m_coupon->coupon()) {
        QLabel *applied = StoreUi::text(QStringLiteral("优惠已应用：节省 ") + StoreFormat::fmtCents(coupon->value),
                                        body, 13, false, cs.primary);
        applied->setObjectName(QStringLiteral("couponApplied"));
        col->addWidget(applied);
    }

    auto *dueRow = new QHBoxLayout;
    dueRow->addWidget(StoreUi::text(QStringLiteral("应付金额"), body, 15), 1);
    // Recomputed on every rebuild, so a check's answer redraws this amount along with the
    // "applied" line.
    QLabel *due = StoreUi::text(StoreFormat::fmtCents(_finalPrice()), body, 20, true, cs.primary);
    due->setObjectName(QStringLiteral("amountDue"));
    dueRow->addWidget(due);
    col->addLayout(dueRow);

    m_next = StoreUi::filledButton(QStringLiteral("下一步：选择支付方式"), body);
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setMinimumHeight(46);
    // While a coupon is checked the order waits for its answer: the order,
    // the amount shown and the price charged come from the same coupon.
    m_next->setBusy(m_placing || m_coupon->checking());
    m_next->setEnabled(!m_placing && !m_coupon->checking());
    connect(m_next, &QPushButton::clicked, this,
            [this] { detachTask(_placeOrder(), lcUi(), QStringLiteral("[ui] checkout page placeOrder")); });
    col->addWidget(m_next);
    return body;
}

QWidget *CheckoutPage::buildPayment()
{
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // While a payment runs only a spinner is shown, so no method card can start a second payment.
    if (m_paying) {
        col->addSpacing(60);
        col->addWidget(new Spinner(32, body), 0, Qt::AlignCenter);
        return body;
    }
    // With no methods the order already exists and m_tradeNo stays set; the back button returns to
    // the confirm step.
    if (m_methods.isEmpty()) {
        col->addSpacing(40);
        QLabel *none = StoreUi::muted(QStringLiteral("暂无可用支付方式"), body, 14);
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none);
        m_backToConfirm = StoreUi::textButton(QStringLiteral("返回"), body);
        m_backToConfirm->setObjectName(QStringLiteral("backToConfirm"));
        connect(m_backToConfirm, &QPushButton::clicked, this, [this] { setStep(_Step::confirm); });
        col->addWidget(m_backToConfirm, 0, Qt::AlignHCenter);
        return body;
    }
    col->addWidget(StoreUi::muted(QStringLiteral("订单号：") + m_tradeNo.value_or(QString()), body, 13));
    // The amount comes from m_orderDue, fixed when the order was placed, not from the coupon's
    // current state.
    QLabel *due = StoreUi::text(QStringLiteral("应付：") + StoreFormat::fmtCents(m_orderDue), body, 17, true,
                                Theme::scheme().primary);
    due->setObjectName(QStringLiteral("amountDue"));
    col->addWidget(due);
    for (const PaymentMethod &m : std::as_const(m_methods)) {
        QPushButton *card = StoreUi::methodButton(m, QStringLiteral("methodCard"), 58, 14, body);
        // Each card's lambda holds its own copy of the method, so the loop variable's lifetime
        // does not matter.
        connect(card, &QPushButton::clicked, this,
                [this, m] { detachTask(_checkout(m), lcUi(), QStringLiteral("[ui] checkout page checkout")); });
        m_methodCards << card;
        col->addWidget(card);
    }
    return body;
}

QWidget *CheckoutPage::buildResult()
{
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 40, 0, 0);
    col->setSpacing(16);
    // m_paid is set before the result step is chosen, so a result step without a payment shows an
    // empty body.
    if (!m_paid)
        return body;
    QLabel *mark = StoreUi::text(QStringLiteral("✓"), body, 44, true, QColor(Qt::white));
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedSize(84, 84);
    mark->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 42px;").arg(StatusColors::green().name()));
    col->addWidget(mark, 0, Qt::AlignHCenter);
    QLabel *done = StoreUi::text(QStringLiteral("支付成功！"), body, 20, true);
    done->setAlignment(Qt::AlignCenter);
    col->addWidget(done);
    m_done = StoreUi::filledButton(QStringLiteral("完成"), body);
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setMinimumWidth(160);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (PageStack *stack = PageStack::of(this))
            stack->pop();
    });
    col->addWidget(m_done, 0, Qt::AlignHCenter);
    return body;
}

// Runs only on the confirm step, where the field exists, and not while an order is being placed;
// the check gets the panel adapter, the field's text and the plan id.
QCoro::Task<void> CheckoutPage::_applyCoupon()
{
    if (!m_couponField || m_placing)
        co_return;
    co_await m_coupon->check(m_container->read(panelAdapterProvider), m_couponField->text(), m_plan.id);
}

QCoro::Task<void> CheckoutPage::_placeOrder()
{
    // One order at a time, and none while a coupon is being checked.
    if (m_placing || m_coupon->checking())
        co_return;
    ScreenGuard guard(this);
    // The order as it stands at the press: made with this coupon, and the
    // payment step shows this amount.
    const std::optional<Coupon> coupon = m_coupon->coupon();
    const qint64 due = _finalPrice();
    // The flag is set before the first await, so a second press returns at the check above. m_next
    // and m_verify are used directly, so this runs from the confirm step.
    m_placing = true;
    m_next->setBusy(true);
    m_verify->setEnabled(false);
    try {
        const std::shared_ptr<PanelAdapter> panel = m_container->read(panelAdapterProvider);
        CreateOrderParams params;
        params.planId = m_plan.id;
        params.period = m_period;
        if (coupon)
            params.couponCode = coupon->code;
        // The guard is tested after each await before any member is touched.
        const QString trade = co_await panel->createOrder(params);
        if (!guard)
            co_return;
        m_tradeNo = trade;
        const QList<PaymentMethod> methods = co_await panel->getPaymentMethods();
        if (!guard)
            co_return;
        m_methods = methods;
        // The amount captured before the awaits is stored, so the payment step shows what this
        // order was placed with.
        m_orderDue = due;
        m_placing = false;
        setStep(_Step::payment);
    } catch (...) {
        if (!guard)
            co_return;
        m_placing = false;
        rebuild();
        Snackbar::show(this, ErrorText::forStore(std::current_exception()), SnackKind::error);
    }
}

QCoro::Task<void> CheckoutPage::_checkout(PaymentMethod method)
{
    // A payment needs a placed order, and only one runs at a time.
    if (!m_tradeNo || m_paying)
        co_return;
    ScreenGuard guard(this);
    // An empty answer ends here without any state having changed.
    const std::optional<int> chosen = co_await PaymentRun::methodIdFor(this, method);
    if (!guard || !chosen)
        co_return;
    const int methodId = *chosen;
    // Paying until the outcome is decided, the check after the payment page
    // included: no second payment starts before the first is known.
    m_paying = true;
    // Redraws the payment step, which now shows only the spinner.
    rebuild();
    try {
        const PaymentResult result =
            co_await PaymentRun::pay(this, m_container->read(panelAdapterProvider), *m_tradeNo, false, methodId);
        if (!guard)
            co_return;
        m_paying = false;
        switch (result) {
        case PaymentResult::paid:
            // The account is refreshed before the result step is shown.
            StoreUi::refreshAccount(m_container);
            m_paid = true;
            setStep(_Step::result);
            break;
        case PaymentResult::notPaid:
            // The method cards come back on the redraw, so another payment of the same order can
            // be tried here.
            Snackbar::show(this, QStringLiteral("支付未完成，可稍后在订单页面查看"));
            rebuild();
            break;
        case PaymentResult::orderLeftUnpaid:
        case PaymentResult::unknown:
            // The panel holds the order now, or may: it is paid from the
            // order list once that shows it waiting, never a second time
            // from here.
            Snackbar::show(this, result == PaymentResult::unknown ? PaymentRun::unknownOutcomeText
                                                                  : QStringLiteral("支付未完成，可稍后在订单页面查看"));
            if (PageStack *stack = PageStack::of(this))
                stack->pop();
            break;
        }
    } catch (...) {
        if (!guard)
            co_return;
        m_paying = false;
        rebuild();
        Snackbar::show(this, ErrorText::forStore(std::current_exception()), SnackKind::error);
    }
}

// Collects the non-empty texts of every label in the current body, in the order findChildren
// returns them; empty before the first body exists.
QStringList CheckoutPage::visibleTexts() const
{
    QStringList out;
    if (!m_body)
        return out;
    for (QLabel *l : m_body->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}
