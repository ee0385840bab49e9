#include "pages/plan/pay_method_sheet.h"

#include "pages/error_text.h"
#include "pages/shared/epay_channel_dialog.h"
#include "pages/shared/payment_desk_host.h"
#include "pages/shared/store_format.h"
#include "pages/shared/store_widgets.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/screen_guard.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The "支付失败" dialog over the sheet; `close` closes the sheet after it.
QCoro::Task<void> tellFailure(QPointer<QWidget> sheet, QString text, bool close)
{
    if (!sheet)
        co_return;
    const QStringList ok{QStringLiteral("确定")};
    co_await StoreUi::alert(sheet.get(), QStringLiteral("支付失败"), text, ok, 0);
    if (close && sheet)
        if (BottomSheet *b = BottomSheet::of(sheet.get()))
            b->close();
}

} // namespace

_PayMethodSheet::_PayMethodSheet(PaymentDesk::Trade trade, QList<PaymentMethod> methods, qint64 amountFen,
                                 Container *container, QWidget *parent)
    : QWidget(parent), m_trade(std::move(trade)), m_methods(std::move(methods)), m_amountFen(amountFen),
      m_container(container), m_desk(PaymentDeskHost::deskFor(container, parent))
{
    setObjectName(QStringLiteral("payMethodSheet"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 0, 20, 20);
    connect(m_desk.get(), &PaymentDesk::changed, this, &_PayMethodSheet::rebuild);
    connect(m_desk.get(), &PaymentDesk::finished, this, &_PayMethodSheet::onFinished);
    rebuild();
}

QCoro::Task<void> _PayMethodSheet::open(QWidget *from, _PayMethodSheet *sheet)
{
    SheetOptions options;
    options.fitContent = true;
    options.heightFraction = 0.8;
    co_await BottomSheet::exec(from, sheet, options);
}

bool _PayMethodSheet::busy() const { return m_desk->running(m_trade); }

QString _PayMethodSheet::blockedText() const { return m_desk->blockReason(m_trade).value_or(QString()); }

void _PayMethodSheet::rebuild()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_rows.clear();
    m_content = new QWidget(this);
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    if (busy()) {
        col->addSpacing(24);
        col->addWidget(new Spinner(32, m_content), 0, Qt::AlignCenter);
        col->addSpacing(24);
    } else {
        auto *head = new QHBoxLayout;
        head->addWidget(StoreUi::text(QStringLiteral("选择支付方式"), m_content, 17, true), 1);
        QLabel *amount = StoreUi::text(QStringLiteral("应付 ") + StoreFormat::fmtCents(m_amountFen), m_content, 15,
                                       true, StatusColors::green());
        amount->setObjectName(QStringLiteral("amountDue"));
        head->addWidget(amount);
        col->addLayout(head);
        const QString blocked = blockedText();
        if (!blocked.isEmpty()) {
            QLabel *why = StoreUi::muted(blocked, m_content, 13);
            why->setObjectName(QStringLiteral("blockedText"));
            why->setWordWrap(true);
            col->addWidget(why);
        }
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
            row->setEnabled(blocked.isEmpty());
            row->setToolTip(blocked);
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
    if (m_choosing || !blockedText().isEmpty())
        co_return;
    ScreenGuard guard(this);
    m_choosing = true;
    const std::optional<int> chosen = co_await EPayChannelDialog::methodIdToPay(this, method);
    if (!guard)
        co_return;
    m_choosing = false;
    if (!chosen)
        co_return;
    std::exception_ptr refused;
    try {
        const quint64 id = PaymentDeskHost::deskFor(m_container, this)->pay(m_trade, m_amountFen, *chosen);
        m_started << id;
        Q_EMIT started(id);
    } catch (...) {
        // Refused before anything was sent (another payment came first).
        refused = std::current_exception();
    }
    if (refused) {
        const QStringList ok{QStringLiteral("确定")};
        co_await StoreUi::alert(this, QStringLiteral("支付失败"), ErrorText::forStore(refused), ok, 0);
    }
}

void _PayMethodSheet::onFinished(const PaymentDesk::Payment &payment)
{
    if (!m_started.contains(payment.id))
        return;
    BottomSheet *sheet = BottomSheet::of(this);
    switch (payment.state) {
    case PaymentDesk::State::notPaid:
        if (payment.failure) {
            // Shown here while the sheet is open; the sheet stays for another
            // try, unless the price changed: then the opener shows the new one.
            m_desk->claim(payment.id);
            const bool priceChanged = ErrorText::forStore(payment.failure) == PaymentDesk::priceChangedText;
            detachTask(tellFailure(QPointer<QWidget>(this), ErrorText::forStore(payment.failure), priceChanged), lcUi(),
                       QStringLiteral("[ui] pay method sheet failure"));
        }
        break;
    case PaymentDesk::State::paid:
    case PaymentDesk::State::orderLeftUnpaid:
    case PaymentDesk::State::unknown:
        // Not to be paid again from here; the outcome shows as a notification.
        if (sheet)
            sheet->close();
        break;
    default: break;
    }
}
