/*
 * Shows a receipt for one order: an app bar and a scrolling column, at most 520 pixels wide,
 * holding one invoice card. The card derives its icon, colours, headline and kind line from the
 * order's status look and type, lists detail rows, and ends with an order-number row that copies
 * the number on a left click. The page watches the signed-in user and builds a fresh card for each
 * change reported, so the account row follows the login state.
 */
#include "pages/order/order_detail_page.h"

#include "pages/order/order_status_look.h"
#include "pages/shared/store_widgets.h"
#include "platform/format/date_format.h"
#include "platform/format/number_format.h"
#include "platform/gui/desktop/clipboard.h"
#include "providers/auth_notifier.h"
#include "state/container.h"
#include "widgets/app_bar.h"
#include "widgets/centred_column.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/snackbar.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kTopup = QStringLiteral("余额充值");
const QString kPurchase = QStringLiteral("套餐购买");

// The order number line; a click copies the number.
class _CopyRow : public QWidget {
public:
    _CopyRow(const QString &id, QWidget *parent) : QWidget(parent), m_id(id)
    {
        setObjectName(QStringLiteral("orderIdRow"));
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("复制订单号"));
        setAccessibleName(QStringLiteral("复制订单号"));
        const ColorScheme &cs = Theme::scheme();
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(6);
        row->addStretch(1);
        QLabel *text = StoreUi::muted(QStringLiteral("订单号：") + id, this, 13);
        // Without interaction flags on the text, clicks reach the row instead of starting a text
        // selection.
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        row->addWidget(text);
        auto *icon = new PlainLabel(this);
        icon->setPixmap(LineIcon::pixmap(LineIconKind::copy, cs.onSurfaceVariant, 14, devicePixelRatioF()));
        row->addWidget(icon);
        row->addStretch(1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only the left button copies; other buttons do nothing.
        if (event->button() != Qt::LeftButton)
            return;
        Clipboard::setText(m_id);
        Snackbar::show(this, QStringLiteral("订单号已复制"));
    }

private:
    QString m_id;
};

} // namespace

_DetailRow::_DetailRow(const QString &label, const QString &value, std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent), m_label(label), m_value(value), m_colour(colour)
{
    setObjectName(QStringLiteral("detailRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(16);
    row->addWidget(StoreUi::muted(label, this, 13));
    // The value takes the spare width and wraps, right-aligned, so long values stay beside their
    // label.
    QLabel *v = StoreUi::text(value, this, 13, false, colour);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setWordWrap(true);
    row->addWidget(v, 1);
}

_InvoiceCard::_InvoiceCard(const Order &order, std::optional<UserInfo> user, QWidget *parent) : QFrame(parent)
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("invoiceCard"));
    setStyleSheet(QStringLiteral("QFrame#invoiceCard { background: %1; border: 1px solid %2; border-radius: 20px; }")
                      .arg(cs.surface.name(), cs.outlineVariant.name()));
    const OrderStatusLook look = OrderStatusLook::of(order.status);
    const bool topup = order.isTopup();
    const bool hasShop = order.shop && !order.shop->isEmpty();
    // The three cases are checked in order: succeeded is green, otherwise payable is amber,
    // anything else uses the error colour; the icon below follows the same order.
    const QColor outcome = look.succeeded ? StatusColors::green() : look.payable ? StatusColors::amber() : cs.error;

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 28, 24, 20);
    col->setSpacing(8);
    auto *mark = new PlainLabel(this);
    mark->setObjectName(QStringLiteral("outcomeMark"));
    const LineIconKind markKind = look.succeeded ? LineIconKind::checkCircle
                                  : look.payable ? LineIconKind::schedule
                                                 : LineIconKind::cancelCircle;
    mark->setPixmap(LineIcon::pixmap(markKind, outcome, 72, devicePixelRatioF()));
    col->addWidget(mark, 0, Qt::AlignHCenter);
    m_headline = StoreUi::text(look.headline, this, 20, true, outcome);
    m_headline->setAlignment(Qt::AlignCenter);
    col->addWidget(m_headline);
    // Top-ups show the top-up text; otherwise a non-empty shop name, else the purchase text.
    m_kind = StoreUi::muted(topup ? kTopup : hasShop ? *order.shop : kPurchase, this, 13);
    m_kind->setAlignment(Qt::AlignCenter);
    m_kind->setWordWrap(true);
    col->addWidget(m_kind);
    m_amount = StoreUi::text(NumberFormat::yuanWithSign(order.total), this, 36, true, cs.primary);
    m_amount->setAlignment(Qt::AlignCenter);
    col->addWidget(m_amount);
    col->addSpacing(8);
    col->addWidget(StoreUi::divider(this));
    col->addSpacing(4);

    // The type row only ever shows top-up or purchase, while the shop name gets its own row when
    // present.
    col->addWidget(new _DetailRow(QStringLiteral("交易类型"), topup ? kTopup : kPurchase, std::nullopt, this));
    if (hasShop)
        col->addWidget(new _DetailRow(QStringLiteral("套餐名称"), *order.shop, std::nullopt, this));
    col->addWidget(
        new _DetailRow(QStringLiteral("交易时间"), OrderDetailPage::_fmtDatetime(order.createdAt), std::nullopt, this));
    col->addWidget(new _DetailRow(QStringLiteral("交易状态"), look.label, outcome, this));
    // The account row appears only when a signed-in user was passed in.
    if (user)
        col->addWidget(new _DetailRow(QStringLiteral("账户"), user->email, std::nullopt, this));
    col->addSpacing(4);
    col->addWidget(StoreUi::divider(this));
    m_idRow = new _CopyRow(order.id, this);
    col->addWidget(m_idRow);
    QLabel *hint = StoreUi::muted(QStringLiteral("如有问题请联系客服并提供订单号"), this, 12);
    hint->setAlignment(Qt::AlignCenter);
    col->addWidget(hint);
}

QString _InvoiceCard::headline() const { return m_headline->text(); }
QString _InvoiceCard::kindLine() const { return m_kind->text(); }
QString _InvoiceCard::amountText() const { return m_amount->text(); }

// Only the card's own detail rows are returned; the order-number row is not one of them.
QList<_DetailRow *> _InvoiceCard::rows() const { return findChildren<_DetailRow *>(Qt::FindDirectChildrenOnly); }

QString OrderDetailPage::_fmtDatetime(qint64 unixSeconds)
{
    // Zero is treated as no time and shown as a dash.
    if (unixSeconds == 0)
        return QStringLiteral("—");
    return DateFormat::dateTime(unixSeconds);
}

OrderDetailPage::OrderDetailPage(Order order, Container *container, QWidget *parent)
    : QWidget(parent), m_order(std::move(order)), m_container(container ? container : Container::current())
{
    setObjectName(QStringLiteral("orderDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#orderDetailPage { background: %1; }").arg(Theme::scheme().background.name()));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new AppBar(QStringLiteral("交易凭证"), AppBar::Leading::back, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *host = new QWidget(scroll);
    host->setObjectName(QStringLiteral("receiptBody"));
    m_column = centredColumn(host, QMargins(16, 12, 16, 24), 12, 520);
    // The stretch sits below the card, which rebuild inserts at index 0, so the card stays at the
    // top.
    m_column->addStretch(1);
    scroll->setWidget(host);
    page->addWidget(scroll, 1);
    m_container->watch(
        authNotifierProvider,
        [](const AsyncValue<AuthState> &a) {
            // Yields a user only when signed in, so signing out rebuilds the card without the
            // account row.
            return a.hasValue() && a.value().loggedIn ? a.value().user : std::optional<UserInfo>();
        },
        this, [this](const std::optional<UserInfo> &user) { rebuild(user); });
}

void OrderDetailPage::rebuild(std::optional<UserInfo> user)
{
    if (m_card) {
        // Hidden at once because deleteLater only frees the old card on a later event-loop turn,
        // and it would otherwise show beside the new one.
        m_card->hide();
        m_card->deleteLater();
    }
    // Parented to the column's host widget, the same parent the earlier cards had.
    m_card = new _InvoiceCard(m_order, std::move(user), m_column->parentWidget());
    m_column->insertWidget(0, m_card);
}
