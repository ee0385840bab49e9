/*
 * Implements the store's payment-method sheet. rebuild recreates its content: a spinner while
 * busy, otherwise the amount due and one button per method, each starting _checkout for its
 * method. _checkout gets a method id, marks the sheet busy, and runs PaymentRun::pay for the
 * sheet's trade number. It then reports the outcome through the opener's Actions hooks or a
 * snackbar. open shows the sheet modally at its content's height and resumes when it closes.
 */
#include "pages/plan/pay_method_sheet.h"

#include "pages/error_text.h"
#include "pages/shared/payment_run.h"
#include "pages/shared/store_widgets.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

_PayMethodSheet::_PayMethodSheet(QString tradeNo, bool existingOrder, QList<PaymentMethod> methods, QString amountText,
                                 Actions actions, Container *container, QWidget *parent)
    : QWidget(parent), m_tradeNo(std::move(tradeNo)), m_existingOrder(existingOrder), m_methods(std::move(methods)),
      m_amountText(std::move(amountText)), m_actions(std::move(actions)), m_container(container)
{
    setObjectName(QStringLiteral("payMethodSheet"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 0, 20, 20);
    rebuild();
}

QCoro::Task<void> _PayMethodSheet::open(QWidget *from, _PayMethodSheet *sheet)
{
    SheetOptions options;
    options.fitContent = true;
    options.heightFraction = 0.8;
    co_await BottomSheet::exec(from, sheet, options);
}

void _PayMethodSheet::setBusy(bool busy)
{
    m_busy = busy;
    rebuild();
}

void _PayMethodSheet::rebuild()
{
    // The old content is hidden at once but deleted later, since one of its rows may still be
    // delivering the click that led here.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // The rows are cleared so methodRows lists only current buttons; it stays empty while the
    // spinner shows.
    m_rows.clear();
    m_content = new QWidget(this);
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    if (m_busy) {
        col->addSpacing(24);
        col->addWidget(new Spinner(32, m_content), 0, Qt::AlignCenter);
        col->addSpacing(24);
    } else {
        auto *head = new QHBoxLayout;
        head->addWidget(StoreUi::text(QStringLiteral("选择支付方式"), m_content, 17, true), 1);
        QLabel *amount =
            StoreUi::text(QStringLiteral("应付 ") + m_amountText, m_content, 15, true, StatusColors::green());
        amount->setObjectName(QStringLiteral("amountDue"));
        head->addWidget(amount);
        col->addLayout(head);
        // With no methods, the header and amount still show, with a notice in place of the rows.
        if (m_methods.isEmpty()) {
            QLabel *none = StoreUi::muted(QStringLiteral("暂无可用支付方式"), m_content, 14);
            none->setObjectName(QStringLiteral("noMethods"));
            none->setAlignment(Qt::AlignCenter);
            col->addSpacing(12);
            col->addWidget(none);
            col->addSpacing(12);
        }
        for (const PaymentMethod &m : std::as_const(m_methods)) {
            QPushButton *row = StoreUi::methodButton(m, QStringLiteral("methodRow"), 56, 12, m_content);
            connect(row, &QPushButton::clicked, this,
                    [this, m] { detachTask(_checkout(m), lcUi(), QStringLiteral("[ui] pay method sheet checkout")); });
            m_rows << row;
            col->addWidget(row);
        }
    }
    m_column->addWidget(m_content);
}

QCoro::Task<void> _PayMethodSheet::_checkout(PaymentMethod method)
{
    // This check blocks a second checkout while one is running.
    if (m_busy)
        co_return;
    ScreenGuard guard(this);
    const std::optional<int> chosen = co_await PaymentRun::methodIdFor(this, method);
    if (!guard || !chosen)
        co_return;
    const int methodId = *chosen;
    // Busy until the outcome is decided, the check after the payment page
    // included: no second payment starts before the first is known.
    setBusy(true);
    // The exception is kept rather than handled inside catch, because C++ does not allow co_await
    // in a handler, and the alert below must be awaited.
    std::exception_ptr failure;
    PaymentResult result = PaymentResult::notPaid;
    try {
        result = co_await PaymentRun::pay(this, m_container->read(panelAdapterProvider), m_tradeNo, m_existingOrder,
                                          methodId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    // Busy is cleared before the outcome is reported, so the rows come back. After a plain notPaid
    // nothing closes the sheet, which leaves it open for another try.
    setBusy(false);
    if (failure) {
        const QStringList ok{QStringLiteral("确定")};
        co_await StoreUi::alert(this, QStringLiteral("支付失败"), ErrorText::forStore(failure), ok, 0);
        co_return;
    }
    switch (result) {
    // The sheet does not close itself here; onPaid is expected to do that.
    case PaymentResult::paid:
        if (m_actions.onPaid)
            m_actions.onPaid();
        break;
    case PaymentResult::orderLeftUnpaid:
        Snackbar::show(this, QStringLiteral("支付未完成，可稍后在订单页查看"));
        if (m_actions.onOrderLeftUnpaid)
            m_actions.onOrderLeftUnpaid();
        break;
    case PaymentResult::notPaid: Snackbar::show(this, QStringLiteral("支付未完成，可稍后在订单页查看")); break;
    // The same trade is not offered again. Without an onOutcomeUnknown hook, the sheet closes
    // itself through its BottomSheet.
    case PaymentResult::unknown:
        Snackbar::show(this, PaymentRun::unknownOutcomeText);
        if (m_actions.onOutcomeUnknown)
            m_actions.onOutcomeUnknown();
        else if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
        break;
    }
}
