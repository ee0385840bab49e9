/*
 * Builds the order list page. OrderPage loads the account's orders from the panel adapter through
 * loadList, which keeps its state in m_load. rebuild then lays out a fresh body for the loading,
 * error, empty or list state and swaps it into the scroll area. Each order becomes an _OrderCard
 * showing its status chip, date, shop, total and a copyable number. A card with a payable status
 * adds cancel and pay buttons; their coroutines call the panel and then run onChanged, which
 * reloads the whole list. A tap elsewhere on a card pushes an OrderDetailPage, and the local
 * _PayMethodSheet only reports which method row was tapped, so the card runs the payment itself.
 */
#include "pages/order/order_page.h"

#include "pages/error_text.h"
#include "pages/order/order_detail_page.h"
#include "pages/order/order_status_look.h"
#include "pages/shared/payment_run.h"
#include "pages/shared/store_widgets.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/format/date_format.h"
#include "platform/format/number_format.h"
#include "platform/gui/desktop/clipboard.h"
#include "platform/logging/log_categories.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/app_bar.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/centred_column.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The order list's own method chooser: it only answers the method tapped
// (the card runs the payment).
class _PayMethodSheet : public QWidget {
public:
    // The sheet closes with the tapped row's index into `methods`, and the caller maps it back
    // into the same list it passed in. For example, tapping the third row closes the sheet with 2.
    explicit _PayMethodSheet(const QList<PaymentMethod> &methods, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("orderPayMethodSheet"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(20, 0, 20, 20);
        col->setSpacing(10);
        col->addWidget(StoreUi::text(QStringLiteral("选择支付方式"), this, 17, true));
        for (int i = 0; i < methods.size(); ++i) {
            QPushButton *row = StoreUi::methodButton(methods.at(i), QStringLiteral("methodRow"), 56, 12, this);
            // The lambda captures the index rather than the method, so the result stays a plain
            // int. BottomSheet::of finds the sheet hosting this widget; if there is none, the tap
            // does nothing.
            connect(row, &QPushButton::clicked, this, [this, i] {
                if (BottomSheet *sheet = BottomSheet::of(this))
                    sheet->close(i);
            });
            col->addWidget(row);
        }
    }
};

} // namespace

// ---- status chip ------------------------------------------------------------

_StatusChip::_StatusChip(int statusValue, QWidget *parent) : PlainLabel(parent)
{
    // The label and both colours come from the shared OrderStatusLook table, so the chip and the
    // receipt read the same for one status number.
    const OrderStatusLook look = OrderStatusLook::of(statusValue);
    setObjectName(QStringLiteral("statusChip"));
    setText(look.label);
    setStyleSheet(
        QStringLiteral("QLabel#statusChip { color: %1; background: %2; border-radius: 10px; padding: 2px 10px;"
                       " font-size: 12px; font-weight: 600; }")
            .arg(look.ink.name(), look.tint.name()));
}

// ---- order card -------------------------------------------------------------

QString _OrderCard::_fmtDate(qint64 unixSeconds) { return DateFormat::date(unixSeconds); }

// The card keeps its own copy of the order. onChanged runs after a cancel or a payment has changed
// the order, and onTap runs when the card itself is clicked.
_OrderCard::_OrderCard(Order order, std::function<void()> onChanged, std::function<void(const Order &)> onTap,
                       Container *container, QWidget *parent)
    : QFrame(parent), m_order(std::move(order)), m_onChanged(std::move(onChanged)), m_onTap(std::move(onTap)),
      m_container(container)
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("orderCard"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame#orderCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                      .arg(cs.surface.name(), cs.outlineVariant.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->addWidget(new _StatusChip(m_order.status, this));
    top->addStretch(1);
    top->addWidget(StoreUi::muted(_fmtDate(m_order.createdAt), this, 12));
    col->addLayout(top);
    // The shop line appears only when the optional shop is set and not empty.
    if (m_order.shop && !m_order.shop->isEmpty())
        col->addWidget(StoreUi::text(*m_order.shop, this, 15, true));
    col->addWidget(StoreUi::text(NumberFormat::yuanWithSign(m_order.total), this, 22, true, cs.primary));

    // The number row gets no click handler of its own; this card filters its events instead, so a
    // press on it copies the number rather than opening the receipt.
    m_idRow = new QWidget(this);
    m_idRow->setObjectName(QStringLiteral("orderIdRow"));
    m_idRow->setToolTip(QStringLiteral("复制订单号"));
    m_idRow->setAccessibleName(QStringLiteral("复制订单号"));
    auto *idRow = new QHBoxLayout(m_idRow);
    idRow->setContentsMargins(0, 0, 0, 0);
    idRow->setSpacing(6);
    idRow->addWidget(StoreUi::elided(m_order.id, m_idRow, 12, cs.onSurfaceVariant), 1);
    auto *copy = new PlainLabel(m_idRow);
    copy->setPixmap(LineIcon::pixmap(LineIconKind::copy, cs.onSurfaceVariant, 14, devicePixelRatioF()));
    idRow->addWidget(copy);
    m_idRow->installEventFilter(this);
    col->addWidget(m_idRow);

    // The action row is built only for a payable status. Otherwise m_cancel and m_pay stay null,
    // and setBusy and the accessors have to allow for that.
    if (OrderStatusLook::of(m_order.status).payable) {
        col->addSpacing(4);
        col->addWidget(StoreUi::divider(this));
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(0, 6, 0, 0);
        actions->setSpacing(10);
        actions->addStretch(1);
        m_cancel = StoreUi::outlinedButton(QStringLiteral("取消订单"), this, cs.error);
        m_cancel->setSpinnerColor(cs.error);
        // detachTask starts the coroutine without awaiting it; the string labels its log output
        // under lcUi.
        connect(m_cancel, &QPushButton::clicked, this,
                [this] { detachTask(_cancel(), lcUi(), QStringLiteral("[ui] order page cancel")); });
        actions->addWidget(m_cancel);
        m_pay = StoreUi::filledButton(QStringLiteral("继续支付"), this);
        connect(m_pay, &QPushButton::clicked, this,
                [this] { detachTask(_pay(), lcUi(), QStringLiteral("[ui] order page pay")); });
        actions->addWidget(m_pay);
        col->addLayout(actions);
    }
}

// Both the press and the release on the number row are consumed, so neither reaches the card and
// no receipt opens. The copy happens on release, as a click would.
bool _OrderCard::eventFilter(QObject *watched, QEvent *event)
{
    // The number row copies; it never opens the receipt.
    if (watched == m_idRow) {
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            Clipboard::setText(m_order.id);
            Snackbar::show(this, QStringLiteral("订单号已复制"));
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void _OrderCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The base handler runs first. A tap counts only for the left button released inside the
    // card's rect, so dragging off the card and letting go opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_order);
}

// m_busy is the gate that _cancel and _pay test on entry, so a second tap while one is running
// returns at once. Only the cancel button shows a spinner; the pay button is just disabled.
void _OrderCard::setBusy(bool busy)
{
    m_busy = busy;
    if (m_cancel) {
        m_cancel->setBusy(busy);
        m_cancel->setEnabled(!busy);
    }
    if (m_pay)
        m_pay->setEnabled(!busy);
}

void _OrderCard::_showError(const QString &text) { Snackbar::show(this, text, SnackKind::error); }

QCoro::Task<void> _OrderCard::_cancel()
{
    if (m_busy)
        co_return;
    // The guard is tested after every await, because the card can be destroyed meanwhile, for
    // example by a reload that replaces it.
    ScreenGuard guard(this);
    const QStringList buttons{QStringLiteral("返回"), QStringLiteral("确认取消")};
    // Only the second button (index 1) goes on to cancel. A dismissed dialog yields no value, and
    // that also fails `answer != 1`.
    const std::optional<int> answer = co_await StoreUi::alert(this, QStringLiteral("取消订单"),
                                                              QStringLiteral("确定要取消这笔订单吗？"), buttons, -1, 1);
    if (!guard || answer != 1)
        co_return;
    setBusy(true);
    try {
        co_await m_container->read(panelAdapterProvider)->cancelOrder(m_order.id);
        if (!guard)
            co_return;
        Snackbar::show(this, QStringLiteral("订单已取消"));
        // Busy is cleared before onChanged, because the reload it starts can destroy this card;
        // after that call the coroutine touches nothing of this object.
        setBusy(false);
        // The reload replaces this card.
        if (m_onChanged)
            m_onChanged();
        co_return;
    } catch (...) {
        if (!guard)
            co_return;
        // The failure is shown and the card stays as it was, with its buttons enabled again by the
        // final setBusy(false).
        _showError(ErrorText::forOrders(std::current_exception()));
    }
    setBusy(false);
}

QCoro::Task<void> _OrderCard::_pay()
{
    if (m_busy)
        co_return;
    ScreenGuard guard(this);
    // The adapter is read once and held, so fetching the methods and paying later both use the
    // same panel.
    const std::shared_ptr<PanelAdapter> panel = m_container->read(panelAdapterProvider);
    setBusy(true);
    QList<PaymentMethod> methods;
    try {
        methods = co_await panel->getPaymentMethods();
    } catch (...) {
        // Busy is cleared only when the card still exists; a destroyed card is left alone.
        if (guard) {
            _showError(ErrorText::forOrders(std::current_exception()));
            setBusy(false);
        }
        co_return;
    }
    if (!guard)
        co_return;
    setBusy(false);
    // methodsToPay gives the methods offered for this order. If none are left, the user is told
    // and no sheet opens.
    methods = methodsToPay(m_order, methods);
    if (methods.isEmpty()) {
        _showError(QStringLiteral("暂无可用支付方式"));
        co_return;
    }
    SheetOptions options;
    options.fitContent = true;
    options.heightFraction = 0.8;
    // An invalid QVariant means the sheet closed without a row being tapped. Otherwise it holds
    // the row index, which QList::value turns back into a method; an out-of-range index would give
    // a default-constructed one.
    const QVariant picked = co_await BottomSheet::exec(this, new _PayMethodSheet(methods), options);
    if (!guard || !picked.isValid())
        co_return;
    const PaymentMethod method = methods.value(picked.toInt());
    // No value means the user backed out, which ends the payment quietly with the card no longer
    // busy.
    const std::optional<int> chosen = co_await PaymentRun::methodIdFor(this, method);
    if (!guard || !chosen)
        co_return;
    const int methodId = *chosen;
    setBusy(true);
    try {
        // This order itself is paid, never a new purchase.
        const PaymentResult result = co_await PaymentRun::pay(this, panel, m_order.id, true, methodId);
        if (!guard)
            co_return;
        // When the payment goes through, the account is refreshed and the list reloads, replacing
        // this card. Busy is cleared first, for the same reason as in _cancel.
        if (result == PaymentResult::paid) {
            Snackbar::show(this, QStringLiteral("支付成功！"));
            StoreUi::refreshAccount(m_container);
            setBusy(false);
            if (m_onChanged)
                m_onChanged();
            co_return;
        }
        if (result == PaymentResult::unknown) {
            // Not offered again as it was: the list reloads, and only an
            // order it shows still waiting can be paid once more.
            Snackbar::show(this, PaymentRun::unknownOutcomeText);
            setBusy(false);
            if (m_onChanged)
                m_onChanged();
            co_return;
        }
        // An outcome that is neither paid nor unknown leaves the card in place with its buttons
        // enabled again, so the user can try once more.
        Snackbar::show(this, QStringLiteral("支付未完成，可稍后在订单页面查看"));
    } catch (...) {
        if (!guard)
            co_return;
        _showError(ErrorText::forOrders(std::current_exception()));
    }
    setBusy(false);
}

// Labels are taken in findChildren order. An ElidedLabel is always added, while any other label is
// added only if its text is not empty, which drops labels that carry only a pixmap.
QStringList _OrderCard::texts() const
{
    QStringList out;
    for (QLabel *l : findChildren<QLabel *>()) {
        if (auto *e = dynamic_cast<ElidedLabel *>(l))
            out << e->text();
        else if (!l->text().isEmpty())
            out << l->text();
    }
    return out;
}

// ---- page -------------------------------------------------------------------

OrderPage::OrderPage(Container *container, QWidget *parent)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    // m_container falls back to Container::current() when none is passed; every card and receipt
    // opened from here shares it.
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("orderPage"));
    // A plain QWidget paints a stylesheet background only with WA_StyledBackground set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#orderPage { background: %1; }").arg(cs.background.name()));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("我的订单"), AppBar::Leading::back, this);
    m_refresh = bar->addIconButton(LineIconKind::refresh, QStringLiteral("刷新"), QStringLiteral("refreshButton"));
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { detachTask(reload(), lcUi(), QStringLiteral("[ui] order page reload")); });
    page->addWidget(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    page->addWidget(m_scroll, 1);
    // The refresh button, the pull gesture, the retry button and each card's onChanged all start
    // the same reload coroutine.
    PullToRefresh::attach(m_scroll, [this] { detachTask(reload(), lcUi(), QStringLiteral("[ui] order page reload")); });
    // rebuild runs before the first reload, so the scroll area has a body straight away; loadList
    // then rebuilds as its state changes.
    rebuild();
    detachTask(reload(), lcUi(), QStringLiteral("[ui] order page reload"));
}

QCoro::Task<void> OrderPage::reload()
{
    // loadList records the loading flag, error and value in m_load and calls rebuild; the lambda
    // chooses which request to make on the adapter.
    co_await loadList<QList<Order>>(
        this, &m_load, m_container->read(panelAdapterProvider), [](PanelAdapter &panel) { return panel.getOrders(); },
        [this] { rebuild(); });
}

void OrderPage::openReceipt(const Order &order)
{
    // Without a PageStack above this page, the tap does nothing. The receipt gets its own copy of
    // the order.
    if (PageStack *stack = PageStack::of(this))
        stack->push(new OrderDetailPage(order, m_container));
}

void OrderPage::rebuild()
{
    // The old cards and the retry button go away with the old body, so the pointers are dropped
    // first and the accessors never return stale widgets.
    m_cards.clear();
    m_retry = nullptr;
    auto *host = new QWidget(m_scroll);
    host->setObjectName(QStringLiteral("orderBody"));
    QVBoxLayout *col = centredColumn(host, QMargins(16, 8, 16, 24), 10);
    // The states are tested in a fixed order: loading, then error, then empty. While loading, the
    // spinner shows even if an earlier list is still held.
    if (m_load.loading) {
        col->addStretch(1);
        col->addWidget(new Spinner(36, host), 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (m_load.error) {
        col->addStretch(1);
        QLabel *failed = StoreUi::text(QStringLiteral("加载失败: ") + ErrorText::forOrders(m_load.error), host, 14);
        failed->setObjectName(QStringLiteral("errorText"));
        failed->setAlignment(Qt::AlignCenter);
        failed->setWordWrap(true);
        col->addWidget(failed);
        m_retry = StoreUi::tonalButton(QStringLiteral("重试"), host);
        connect(m_retry, &QPushButton::clicked, this,
                [this] { detachTask(reload(), lcUi(), QStringLiteral("[ui] order page reload")); });
        col->addWidget(m_retry, 0, Qt::AlignHCenter);
        col->addStretch(1);
    } else if (!m_load.value || m_load.value->isEmpty()) {
        col->addStretch(1);
        QLabel *none = StoreUi::muted(QStringLiteral("暂无订单"), host, 15);
        none->setObjectName(QStringLiteral("emptyText"));
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none);
        col->addStretch(1);
    } else {
        for (const Order &o : std::as_const(*m_load.value)) {
            // Each card's onChanged reloads the whole list rather than patching the card, so the
            // card is replaced by one built from fresh data.
            auto *card = new _OrderCard(
                o, [this] { detachTask(reload(), lcUi(), QStringLiteral("[ui] order page reload")); },
                [this](const Order &order) { openReceipt(order); }, m_container, host);
            m_cards << card;
            col->addWidget(card);
        }
        col->addStretch(1);
    }
    // The freshly built host becomes the scroll area's body in place of the previous one.
    swapScrollBody(m_scroll, host);
}
