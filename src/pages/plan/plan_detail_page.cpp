/*
 * Builds the plan detail page: a header, an optional feature list, a grid of _PeriodCard for the
 * priced periods, a coupon row, and a bottom buy bar. Choosing a period rebuilds the grid and the
 * buy bar, while PurchaseCoupon's changed signal refreshes only the buy bar. _buy creates an order
 * for the selected period and the checked coupon, fetches payment methods and opens a
 * _PayMethodSheet. The sheet's hooks close it, run afterPayment and pop this page. m_buying and
 * the coupon's checking state lock each other out.
 */
#include "pages/plan/plan_detail_page.h"

#include "pages/error_text.h"
#include "pages/plan/pay_method_sheet.h"
#include "pages/shared/purchase_coupon.h"
#include "pages/shared/store_format.h"
#include "pages/shared/store_widgets.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/page_stack.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QColor kBestRed(0xEF, 0x44, 0x44);

// `flush` gives the tighter margins used by the coupon row. An empty title adds no heading, and
// the content is reparented into the card.
QWidget *section(const QString &title, QWidget *content, QWidget *parent, bool flush = false)
{
    QFrame *card = StoreUi::card(parent, QStringLiteral("sectionCard"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(flush ? 12 : 16, flush ? 6 : 14, flush ? 8 : 16, flush ? 6 : 14);
    col->setSpacing(10);
    if (!title.isEmpty())
        col->addWidget(StoreUi::text(title, card, 15, true));
    content->setParent(card);
    col->addWidget(content);
    return card;
}

} // namespace

// ---- period card ----------------------------------------------------------

_PeriodCard::_PeriodCard(SubscriptionPeriod period, qint64 price, std::optional<QString> perMonth, bool selected,
                         std::optional<Badge> badge, QWidget *parent)
    : QFrame(parent), m_period(period), m_selected(selected), m_perMonth(std::move(perMonth)), m_badge(std::move(badge))
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("periodCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(SubscriptionPeriods::label(period));
    setMinimumHeight(76);
    QColor tint = cs.primary;
    tint.setAlphaF(0.10);
    // A selected card gets the primary colour at 10% alpha, which HexArgb keeps in the colour
    // name, with a 2px primary border. Any other card gets the surface colour and a 1px outline.
    setStyleSheet(QStringLiteral("QFrame#periodCard { background: %1; border: %2px solid %3; border-radius: 14px; }")
                      .arg(selected ? tint.name(QColor::HexArgb) : cs.surface.name())
                      .arg(selected ? 2 : 1)
                      .arg(selected ? cs.primary.name() : cs.outlineVariant.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 10);
    col->setSpacing(2);
    const QColor strong = selected ? cs.primary : cs.onSurface;
    col->addWidget(StoreUi::text(SubscriptionPeriods::label(period), this, 14, true, strong));
    QLabel *p = StoreUi::text(StoreFormat::fmtCents(price), this, 18, true, strong);
    p->setObjectName(QStringLiteral("periodPrice"));
    col->addWidget(p);
    if (m_perMonth) {
        QLabel *pm = StoreUi::muted(*m_perMonth, this, 12);
        pm->setObjectName(QStringLiteral("perMonth"));
        col->addWidget(pm);
    }
    col->addStretch(1);
    // The badge is parented to the card's parent when there is one, so it can stick out over the
    // card's top edge. placeBadge positions it.
    if (m_badge) {
        // Over the card's top-right corner, overlapping its edge.
        m_badgeLabel =
            StoreUi::text(m_badge->text, parentWidget() ? parentWidget() : this, 11, true, QColor(Qt::white));
        m_badgeLabel->setObjectName(QStringLiteral("periodBadge"));
        m_badgeLabel->setStyleSheet(
            QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 1px 8px;")
                .arg(m_badge->colour.name()));
        m_badgeLabel->adjustSize();
    }
}

// The badge lives in the parent's coordinates, so it must be placed again whenever the card
// resizes or moves.
void _PeriodCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeBadge();
}

void _PeriodCard::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    placeBadge();
}

void _PeriodCard::placeBadge()
{
    if (m_badgeLabel) {
        // The corner is (width, 0) when the badge is the card's own child, and otherwise
        // geometry().topRight() in the parent's coordinates. Example: geometry (100, 50, 160×76)
        // gives topRight (259, 50). A 40×18 badge then moves to (211, 41), 8px in from the corner
        // and half above the edge.
        const QPoint corner = m_badgeLabel->parentWidget() == this ? QPoint(width(), 0) : geometry().topRight();
        m_badgeLabel->move(corner.x() - m_badgeLabel->width() - 8, corner.y() - m_badgeLabel->height() / 2);
        // raise keeps later siblings from covering the badge. show is needed because a child
        // created after its parent is already visible stays hidden.
        m_badgeLabel->raise();
        m_badgeLabel->show();
    }
}

void _PeriodCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Emitting tapped leads to selectPeriod and rebuild, which removes this card with deleteLater,
    // so the card is still alive for the base call below.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped(m_period);
    QFrame::mouseReleaseEvent(event);
}

// ---- page -------------------------------------------------------------------

_PlanDetailPage::_PlanDetailPage(Plan plan, Container *container, std::function<void()> afterPayment, QWidget *parent)
    : QWidget(parent), m_plan(std::move(plan)), m_container(container), m_afterPayment(std::move(afterPayment)),
      m_selected(StoreFormat::firstPricedPeriod(m_plan)), m_coupon(new PurchaseCoupon(this))
{
    // m_selected starts at the first priced period and may be empty; in that case the buy bar
    // shows "--" and the buy button stays disabled.
    setObjectName(QStringLiteral("planDetailPage"));
    connect(m_coupon, &PurchaseCoupon::changed, this, &_PlanDetailPage::rebuildBuyBar);
    setAutoFillBackground(true);
    const ColorScheme &cs = Theme::scheme();
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(StoreUi::titleBar(QStringLiteral("套餐详情"), true, this));
    m_column = StoreUi::scrollColumn(this, page);

    // Header: icon, name, traffic and device tags.
    m_header = StoreUi::card(this, QStringLiteral("detailHeader"));
    auto *headRow = new QHBoxLayout(m_header);
    headRow->setContentsMargins(16, 14, 16, 14);
    headRow->addWidget(new _PlanIcon(m_plan.name, 42, m_header));
    headRow->addSpacing(8);
    auto *headCol = new QVBoxLayout;
    headCol->setSpacing(6);
    headCol->addWidget(StoreUi::text(StoreFormat::cleanPlanName(m_plan.name), m_header, 18, true));
    auto *tags = new QHBoxLayout;
    tags->setSpacing(6);
    tags->addWidget(new _Tag(QStringLiteral("每月 ") + StoreFormat::fmtTraffic(m_plan.transferEnable),
                             StatusColors::blue(), m_header));
    // A device limit below 1 is shown as unlimited devices.
    tags->addWidget(new _Tag(m_plan.deviceLimit < 1 ? QStringLiteral("不限设备")
                                                    : QStringLiteral("最多 ") + QString::number(m_plan.deviceLimit) +
                                                          QStringLiteral(" 设备"),
                             cs.outline, m_header));
    tags->addStretch(1);
    headCol->addLayout(tags);
    headRow->addLayout(headCol, 1);
    m_column->addWidget(m_header);

    // Features.
    if (const auto features = StoreFormat::parseFeatures(m_plan.content); features && !features->isEmpty()) {
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (const PlanFeature &f : *features) {
            auto *row = new QHBoxLayout;
            row->addWidget(StoreUi::text(f.supported ? QStringLiteral("✓") : QStringLiteral("✕"), list, 14, true,
                                         f.supported ? StatusColors::green() : cs.outline));
            QLabel *t = StoreUi::text(f.text, list, 14, false, f.supported ? cs.onSurface : cs.outline);
            t->setObjectName(QStringLiteral("featureText"));
            t->setWordWrap(true);
            row->addWidget(t, 1);
            rows->addLayout(row);
        }
        m_features = section(QStringLiteral("套餐详情"), list, this);
        m_column->addWidget(m_features);
    }

    // Periods.
    m_grid = new QWidget;
    // The grid layout starts empty and rebuild fills it. m_grid has no parent until section
    // reparents it.
    new QGridLayout(m_grid);
    m_column->addWidget(section(QStringLiteral("选择周期"), m_grid, this));

    // Coupon.
    auto *couponRow = new QWidget;
    auto *cr = new QHBoxLayout(couponRow);
    cr->setContentsMargins(0, 0, 0, 0);
    cr->addWidget(StoreUi::text(QStringLiteral("🏷"), couponRow, 16));
    m_couponField = new QLineEdit(couponRow);
    m_couponField->setObjectName(QStringLiteral("couponField"));
    m_couponField->setPlaceholderText(QStringLiteral("输入优惠码（可选）"));
    m_couponField->setFrame(false);
    m_couponField->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 14px; color: %1; }")
            .arg(cs.onSurface.name()));
    connect(m_couponField, &QLineEdit::returnPressed, this,
            [this] { detachTask(_applyCoupon(), lcUi(), QStringLiteral("[ui] plan detail page applyCoupon")); });
    cr->addWidget(m_couponField, 1);
    m_verify = new BusyButton(QStringLiteral("验证"), couponRow);
    m_verify->setObjectName(QStringLiteral("verifyButton"));
    m_verify->setCursor(Qt::PointingHandCursor);
    m_verify->setFlat(true);
    m_verify->setMinimumWidth(64);
    m_verify->setStyleSheet(
        QStringLiteral("QPushButton#verifyButton { background: transparent; border: none; color: %1;"
                       " font-size: 14px; font-weight: 600; padding: 6px 10px; }")
            .arg(cs.primary.name()));
    m_verify->setSpinnerColor(cs.primary);
    connect(m_verify, &QPushButton::clicked, this,
            [this] { detachTask(_applyCoupon(), lcUi(), QStringLiteral("[ui] plan detail page applyCoupon")); });
    cr->addWidget(m_verify);
    m_column->addWidget(section(QString(), couponRow, this, true));
    m_couponLine = StoreUi::text(QString(), this, 13, false, StatusColors::green());
    m_couponLine->setObjectName(QStringLiteral("couponLine"));
    m_couponLine->hide();
    m_column->addWidget(m_couponLine);
    m_column->addStretch(1);

    // Buy bar.
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("buyBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#buyBar { background: %1; border-top: 1px solid %2; }")
                           .arg(cs.surface.name(), cs.outlineVariant.name()));
    auto *br = new QHBoxLayout(bar);
    br->setContentsMargins(20, 10, 20, 14);
    auto *amounts = new QVBoxLayout;
    amounts->setSpacing(0);
    amounts->addWidget(StoreUi::muted(QStringLiteral("应付金额"), bar, 12));
    auto *figures = new QHBoxLayout;
    m_struck = StoreUi::muted(QString(), bar, 13);
    m_struck->setObjectName(QStringLiteral("struckPrice"));
    QFont sf = m_struck->font();
    sf.setStrikeOut(true);
    m_struck->setFont(sf);
    figures->addWidget(m_struck);
    m_due = StoreUi::text(QString(), bar, 22, true, StatusColors::green());
    m_due->setObjectName(QStringLiteral("amountDue"));
    figures->addWidget(m_due);
    figures->addStretch(1);
    amounts->addLayout(figures);
    br->addLayout(amounts, 1);
    m_buy = StoreUi::filledButton(QStringLiteral("立即购买"), bar);
    m_buy->setObjectName(QStringLiteral("buyButton"));
    m_buy->setMinimumWidth(128);
    m_buy->setMinimumHeight(44);
    connect(m_buy, &QPushButton::clicked, this,
            [this] { detachTask(_buy(), lcUi(), QStringLiteral("[ui] plan detail page buy")); });
    br->addWidget(m_buy);
    page->addWidget(bar);

    rebuild();
}

// The full price is 0 when no period is selected or the selected period has no price.
qint64 _PlanDetailPage::fullPrice() const { return m_selected ? m_plan.priceOf(*m_selected).value_or(0) : 0; }

std::optional<Coupon> _PlanDetailPage::appliedCoupon() const { return m_coupon->coupon(); }

// The amount due is the coupon's reduction of the full price for the current selection.
qint64 _PlanDetailPage::_finalPrice() const { return m_coupon->amountDue(fullPrice()); }

void _PlanDetailPage::selectPeriod(SubscriptionPeriod period)
{
    m_selected = period;
    rebuild();
}

void _PlanDetailPage::rebuild()
{
    // Period grid: two a row, in period order; an odd count leaves the last
    // row's right slot empty.
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    // Each old card is scheduled for deletion and its layout item freed, so the grid is empty
    // before refilling.
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Badges are direct children of m_grid but not layout items, so they must be removed
    // separately, or old badges would stay on screen.
    for (QLabel *badge : m_grid->findChildren<QLabel *>(QStringLiteral("periodBadge"), Qt::FindDirectChildrenOnly))
        badge->deleteLater();
    grid->setContentsMargins(0, 10, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(16);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const PlanSavings ranking = StoreFormat::rankSavings(m_plan);
    const QList<SubscriptionPeriod> periods = StoreFormat::pricedPeriods(m_plan);
    for (int i = 0; i < periods.size(); ++i) {
        const SubscriptionPeriod p = periods.at(i);
        const qint64 price = *m_plan.priceOf(p);
        const int months = SubscriptionPeriods::months(p);
        std::optional<QString> perMonth;
        // A per-month line is shown only for periods of two or more months.
        if (months >= 2)
            perMonth = StoreFormat::perMonthText(price, months, StoreFormat::saving(m_plan, p));
        std::optional<_PeriodCard::Badge> badge;
        // "Best" takes precedence over "recommended" when the ranking names the same period for
        // both.
        if (ranking.best == p)
            badge = _PeriodCard::Badge{QStringLiteral("最省"), kBestRed};
        else if (ranking.recommended == p)
            badge = _PeriodCard::Badge{QStringLiteral("推荐"), StatusColors::green()};
        auto *card = new _PeriodCard(p, price, perMonth, m_selected == p, badge, m_grid);
        connect(card, &_PeriodCard::tapped, this, &_PlanDetailPage::selectPeriod);
        // Cards fill two per row: index i goes to row i/2, column i%2. For example, five periods
        // put the fifth card (i = 4) alone at row 2, column 0.
        grid->addWidget(card, i / 2, i % 2);
    }
    rebuildBuyBar();
}

void _PlanDetailPage::rebuildBuyBar()
{
    const qint64 full = fullPrice();
    const qint64 due = _finalPrice();
    m_due->setText(m_selected ? StoreFormat::fmtCents(due) : QStringLiteral("--"));
    const std::optional<Coupon> &coupon = m_coupon->coupon();
    // The struck full price shows only when a coupon is applied, a period is selected and the
    // amount due is lower than the full price.
    const bool strike = coupon && m_selected && due < full;
    m_struck->setText(strike ? StoreFormat::fmtCents(full) : QString());
    m_struck->setVisible(strike);
    if (coupon) {
        m_couponLine->setText(QStringLiteral("已应用优惠码：节省 ") + StoreFormat::fmtCents(coupon->value));
        m_couponLine->show();
    } else {
        m_couponLine->hide();
    }
    // While a coupon is checked the buy waits for its answer, and while a buy
    // runs the coupon stays as it was: the order, the amount shown and the
    // price charged all come from the same coupon.
    const bool checking = m_coupon->checking();
    const bool waiting = m_buying || checking;
    m_buy->setBusy(waiting);
    // Buying also needs a selected period.
    m_buy->setEnabled(m_selected.has_value() && !waiting);
    m_verify->setBusy(checking);
    m_verify->setEnabled(!m_buying && !checking);
}

QCoro::Task<void> _PlanDetailPage::_applyCoupon()
{
    // No coupon check starts while a buy is running, so the coupon taken at the press cannot
    // change under the order.
    if (m_buying)
        co_return;
    co_await m_coupon->check(m_container->read(panelAdapterProvider), m_couponField->text(), m_plan.id);
}

QCoro::Task<void> _PlanDetailPage::_buy()
{
    // The same locks as the buy bar, tested again because the coroutine can be started by a click
    // queued before the bar updated.
    if (!m_selected || m_buying || m_coupon->checking())
        co_return;
    ScreenGuard guard(this);
    // The purchase as it stands at the press: the order is made with this
    // coupon and the sheet shows this amount, whatever changes meanwhile.
    const std::optional<Coupon> coupon = m_coupon->coupon();
    const qint64 due = _finalPrice();
    m_buying = true;
    rebuildBuyBar();
    try {
        const std::shared_ptr<PanelAdapter> panel = m_container->read(panelAdapterProvider);
        CreateOrderParams params;
        params.planId = m_plan.id;
        params.period = *m_selected;
        if (coupon)
            params.couponCode = coupon->code; // as it was checked, not the field's text now
        const QString trade = co_await panel->createOrder(params);
        const QList<PaymentMethod> methods = co_await panel->getPaymentMethods();
        // One guard check covers both awaits; if the page is gone by then, the order exists but no
        // sheet opens.
        if (!guard)
            co_return;
        // m_buying is cleared before the sheet opens; from then on the sheet's own busy state
        // blocks a second payment.
        m_buying = false;
        rebuildBuyBar();

        // `sheet` is captured by reference and assigned only after the hooks are built, so leave
        // sees the sheet once it exists and closes it only while it is still alive.
        QPointer<_PayMethodSheet> sheet;
        Container *c = m_container;
        auto leave = [guard, &sheet] {
            if (sheet)
                if (BottomSheet *b = BottomSheet::of(sheet))
                    b->close();
            if (guard) {
                if (guard->m_afterPayment)
                    guard->m_afterPayment();
                // The page is popped only if it is still on top, so a page pushed over it is not
                // popped instead.
                if (PageStack *stack = PageStack::of(guard.get()))
                    if (stack->top() == guard.get())
                        stack->pop();
            }
        };
        _PayMethodSheet::Actions actions;
        // The container pointer is copied into the hook, so the account refresh does not depend on
        // this page still existing.
        actions.onPaid = [leave, c] {
            leave();
            StoreUi::refreshAccount(c);
        };
        actions.onOrderLeftUnpaid = leave;
        actions.onOutcomeUnknown = leave;
        // `false` marks a newly created order rather than one from the order list. The amount
        // shown is the one taken at the press.
        sheet = new _PayMethodSheet(trade, false, methods, StoreFormat::fmtCents(due), actions, c);
        // This resumes only when the sheet closes; any hook has run by then.
        co_await _PayMethodSheet::open(this, sheet);
    } catch (...) {
        // Creating the order or fetching the methods failed: the buy bar is unlocked and the error
        // shown.
        if (!guard)
            co_return;
        m_buying = false;
        rebuildBuyBar();
        Snackbar::show(this, ErrorText::forStore(std::current_exception()), SnackKind::error);
    }
}

// The cards are read from the layout items, so badges and cards already taken out of the layout
// are not counted.
QList<_PeriodCard *> _PlanDetailPage::periodCards() const
{
    QList<_PeriodCard *> cards;
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    for (int i = 0; i < grid->count(); ++i)
        if (auto *card = qobject_cast<_PeriodCard *>(grid->itemAt(i)->widget()))
            cards << card;
    return cards;
}

QString _PlanDetailPage::dueText() const { return m_due->text(); }

// isVisibleTo(this) reports the label's own state even when the page itself is not shown.
QString _PlanDetailPage::struckText() const { return m_struck->isVisibleTo(this) ? m_struck->text() : QString(); }

QString _PlanDetailPage::couponLine() const
{
    return m_couponLine->isVisibleTo(this) ? m_couponLine->text() : QString();
}

QStringList _PlanDetailPage::featureTexts() const
{
    QStringList out;
    if (m_features)
        for (QLabel *l : m_features->findChildren<QLabel *>(QStringLiteral("featureText")))
            out << l->text();
    return out;
}

QStringList _PlanDetailPage::headerTexts() const
{
    QStringList out;
    for (QLabel *l : m_header->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}
