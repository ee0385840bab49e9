/*
 * Shows the store: one card per plan, ordered by each plan's sort field, with a banner above them
 * for each pending order, and opens a plan's detail page when a card is clicked. Plans arrive
 * through a watch on plansProvider, and pending orders through a separate fetch; both store their
 * result and call rebuild. build, run through BuildWhenShown, swaps in a new body holding an error
 * view with a retry button, a spinner, or the scrolling list. The refresh button and a wheel pull
 * at the top of the list both invalidate the plans and fetch the pending orders again. The query
 * methods call built() before they read the body's children.
 */
#include "pages/plan/plan_page.h"

#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"

#include "pages/error_text.h"
#include "pages/plan/pay_method_sheet.h"
#include "pages/plan/plan_detail_page.h"
#include "pages/shared/store_format.h"
#include "pages/shared/store_widgets.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "providers/content_providers.h"
#include "state/container.h"
#include "widgets/bottom_sheet.h"
#include "widgets/busy_button.h"
#include "widgets/page_stack.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// kAmber tints the pending banner and its pay button, and kPurple marks a plan's level tag.
const QColor kPurple(0x8B, 0x5C, 0xF6);
const QColor kAmber(0xF5, 0x9E, 0x0B);

// A row that wraps its children onto more lines when they do not fit.
class _WrapRow : public QWidget {
public:
    explicit _WrapRow(QWidget *parent) : QWidget(parent) {}
    // The item is reparented and kept in insertion order, and updateGeometry makes the layout ask
    // again for the height, which depends on how many items there are.
    void add(QWidget *w)
    {
        w->setParent(this);
        m_items << w;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // With apply false, place only measures, so asking for a height never moves the children.
    int heightForWidth(int width) const override { return place(width, false); }
    // Width is floored at 200, so a row not yet laid out (width 0) still reports the height it
    // would have at 200.
    QSize sizeHint() const override { return {200, place(qMax(width(), 200), false)}; }
    QSize minimumSizeHint() const override { return {0, place(qMax(width(), 200), false)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Fills each line greedily with 6 px gaps. At width 100 with three items 40 wide and 20 high:
    // the first goes at x 0, the second at 46 (46+40=86 fits), and the third would end at 132, so
    // it wraps to y 26; the result is 26+20=46.
    int place(int width, bool apply) const
    {
        int x = 0, y = 0, lineHeight = 0;
        for (QWidget *w : m_items) {
            const QSize s = w->sizeHint();
            // Checking x > 0 keeps an item wider than the row on its own line instead of opening
            // an empty line before it.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += lineHeight + 6;
                lineHeight = 0;
            }
            if (apply)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + 6;
            lineHeight = qMax(lineHeight, s.height());
        }
        // An empty row measures 0 high.
        return y + lineHeight;
    }
    QList<QWidget *> m_items;
};

// The wheel pull at the top of a list (a desktop's pull-to-refresh).
class _PullWatcher : public QObject {
public:
    // Parented to the scroll area so it is deleted with it; the filter sits on the viewport
    // because that is the widget the wheel events reach.
    _PullWatcher(QScrollArea *area, std::function<void()> action)
        : QObject(area), m_area(area), m_action(std::move(action))
    {
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            // Only upward wheel movement while the list is already at its top counts toward a
            // pull; any other wheel event starts the count over.
            if (m_area->verticalScrollBar()->value() == 0 && wheel->angleDelta().y() > 0) {
                m_pull += wheel->angleDelta().y();
                // The pull builds up across events until 360, then resets and fires the action
                // once.
                if (m_pull >= 360) {
                    m_pull = 0;
                    m_action();
                }
            } else {
                m_pull = 0;
            }
        }
        // The event is never consumed, so the wheel still scrolls as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea *m_area;
    std::function<void()> m_action;
    int m_pull = 0;
};

} // namespace

// ---- pending banner ---------------------------------------------------------

_PendingBanner::_PendingBanner(Order order, QList<Plan> plans, std::function<void()> refetch, Container *container,
                               QWidget *parent)
    : QFrame(parent), m_order(std::move(order)), m_plans(std::move(plans)), m_refetch(std::move(refetch)),
      m_container(container)
{
    // The object name scopes the style sheet to this frame, so the child labels do not take on its
    // border and background.
    setObjectName(QStringLiteral("pendingBanner"));
    QColor bg = kAmber;
    // The amber fill is stronger on a dark theme; HexArgb keeps the alpha in the colour string.
    bg.setAlphaF(Theme::isDark() ? 0.18 : 0.12);
    QColor border = kAmber;
    border.setAlphaF(0.5);
    setStyleSheet(QStringLiteral("QFrame#pendingBanner { background: %1; border: 1px solid %2; border-radius: 14px; }")
                      .arg(bg.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    QLabel *clock = StoreUi::text(QStringLiteral("◷"), this, 22, false, kAmber);
    row->addWidget(clock);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(StoreUi::text(QStringLiteral("您有 1 个待支付订单"), this, 14, true));
    QLabel *line = StoreUi::muted(StoreFormat::cleanPlanName(_planName()) + QStringLiteral(" · ") + _periodLabel() +
                                      QStringLiteral(" · ") + StoreFormat::fmtCents(m_order.total),
                                  this, 12);
    line->setObjectName(QStringLiteral("pendingLine"));
    col->addWidget(line);
    row->addLayout(col, 1);
    m_pay = StoreUi::filledButton(QStringLiteral("去支付"), this, kAmber);
    m_pay->setObjectName(QStringLiteral("filledButton"));
    connect(m_pay, &QPushButton::clicked, this,
            [this] { detachTask(_pay(), lcUi(), QStringLiteral("[ui] plan page pay")); });
    row->addWidget(m_pay);
}

// Finds the order's plan by id in the list given; an order without a plan id, or whose plan is not
// listed, gets a generic name.
QString _PendingBanner::_planName() const
{
    if (m_order.planId) {
        for (const Plan &p : m_plans)
            if (p.id == *m_order.planId)
                return p.name;
    }
    return QStringLiteral("套餐");
}

QString _PendingBanner::_periodLabel() const
{
    // Matches the order's period against each period's key; an unmatched period is labelled as a
    // one-time purchase.
    for (SubscriptionPeriod p : SubscriptionPeriods::all())
        if (SubscriptionPeriods::key(p) == m_order.period)
            return SubscriptionPeriods::label(p);
    return QStringLiteral("一次性");
}

QCoro::Task<void> _PendingBanner::_pay()
{
    // The busy state of the button also stops a second tap from starting another payment while one
    // runs.
    if (m_pay->isBusy())
        co_return;
    ScreenGuard guard(this);
    m_pay->setBusy(true);
    try {
        const QList<PaymentMethod> offered = co_await m_container->read(panelAdapterProvider)->getPaymentMethods();
        // The guard is tested after each suspension, and the banner is not touched again once it
        // tests false.
        if (!guard)
            co_return;
        // The sheet lists only what methodsToPay returns for this order from the offered methods.
        const QList<PaymentMethod> methods = methodsToPay(m_order, offered);
        // The container and refetch callback are copied into locals so the sheet's callbacks do
        // not capture this.
        Container *c = m_container;
        std::function<void()> refetch = m_refetch;
        QPointer<_PayMethodSheet> sheet;
        _PayMethodSheet::Actions actions;
        // After a payment the sheet closes, the account is refreshed and the pending list is
        // fetched again, which rebuilds the page without this banner once the order is no longer
        // pending.
        actions.onPaid = [&sheet, c, refetch] {
            if (sheet)
                if (BottomSheet *b = BottomSheet::of(sheet))
                    b->close();
            StoreUi::refreshAccount(c);
            if (refetch)
                refetch();
        };
        // An outcome that could not be read: the order is offered again
        // only once a fresh look at the list shows it still waiting.
        actions.onOutcomeUnknown = [&sheet, refetch] {
            if (sheet)
                if (BottomSheet *b = BottomSheet::of(sheet))
                    b->close();
            if (refetch)
                refetch();
        };
        // The sheet is created after its actions are set up; the callbacks reach it through the
        // QPointer, which they test in case it has already gone.
        sheet = new _PayMethodSheet(m_order.id, true, methods, StoreFormat::fmtCents(m_order.total), actions, c);
        co_await _PayMethodSheet::open(this, sheet);
    } catch (...) {
        if (guard)
            Snackbar::show(this, ErrorText::forStore(std::current_exception()));
    }
    // The button leaves its busy state on every path that gets here with the banner still alive.
    if (guard)
        m_pay->setBusy(false);
}

// ---- plan card ----------------------------------------------------------------

_PlanCard::_PlanCard(Plan plan, QWidget *parent) : QFrame(parent), m_plan(std::move(plan))
{
    const ColorScheme &cs = Theme::scheme();
    setObjectName(QStringLiteral("planCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(StoreFormat::cleanPlanName(m_plan.name));
    setStyleSheet(QStringLiteral("QFrame#planCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                 "QFrame#planCard:hover { border-color: %3; }")
                      .arg(cs.surface.name(), cs.outlineVariant.name(), cs.primary.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->addWidget(new _PlanIcon(m_plan.name, 36, this));
    top->addSpacing(6);
    QLabel *name = StoreUi::text(StoreFormat::cleanPlanName(m_plan.name), this, 16, true);
    name->setObjectName(QStringLiteral("planName"));
    top->addWidget(name, 1);
    auto *price = new QVBoxLayout;
    price->setSpacing(0);
    // The card shows the price of the first priced period; a plan with no priced period shows a
    // price-on-request text instead.
    if (const std::optional<SubscriptionPeriod> first = StoreFormat::firstPricedPeriod(m_plan)) {
        QLabel *amount =
            StoreUi::text(StoreFormat::fmtCents(*m_plan.priceOf(*first)), this, 18, true, StatusColors::green());
        amount->setObjectName(QStringLiteral("planPrice"));
        amount->setAlignment(Qt::AlignRight);
        price->addWidget(amount);
        QLabel *per = StoreUi::muted(QStringLiteral("/") + SubscriptionPeriods::label(*first), this, 12);
        per->setAlignment(Qt::AlignRight);
        price->addWidget(per);
    } else {
        QLabel *ask = StoreUi::text(QStringLiteral("面议"), this, 16, true, StatusColors::green());
        ask->setObjectName(QStringLiteral("planPrice"));
        price->addWidget(ask);
    }
    top->addLayout(price);
    col->addLayout(top);

    const PlanCardInfo info = StoreFormat::cardInfo(m_plan.content);
    auto *tags = new _WrapRow(this);
    tags->add(new _Tag(StoreFormat::fmtTraffic(m_plan.transferEnable), StatusColors::blue()));
    // A device limit below 1 is shown as unlimited devices.
    tags->add(new _Tag(m_plan.deviceLimit < 1 ? QStringLiteral("不限设备")
                                              : QString::number(m_plan.deviceLimit) + QStringLiteral(" 设备"),
                       cs.outline));
    if (info.nodeTag)
        tags->add(new _Tag(*info.nodeTag, StatusColors::green()));
    if (info.levelTag)
        tags->add(new _Tag(*info.levelTag, kPurple));
    col->addWidget(tags);
    if (info.description) {
        QLabel *d = StoreUi::elided(*info.description, this, 13);
        d->setObjectName(QStringLiteral("planDescription"));
        col->addWidget(d);
    }
}

// Collects every non-empty label, hidden ones included, unlike PlanPage::visibleTexts.
QStringList _PlanCard::texts() const
{
    QStringList out;
    for (QLabel *l : findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}

void _PlanCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts only when the left button is released inside the card, so pressing and then
    // dragging off it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(m_plan);
    QFrame::mouseReleaseEvent(event);
}

// ---- page ---------------------------------------------------------------------

PlanPage::PlanPage(QWidget *parent, Container *container)
    : QWidget(parent), m_container(container ? container : Container::current())
{
    setObjectName(QStringLiteral("planPage"));
    // Building the body waits until the page is shown.
    m_lazy = new BuildWhenShown(this, [this] { build(); });
    m_pageLayout = new QVBoxLayout(this);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(0);
    QHBoxLayout *trailing = nullptr;
    // titleBar hands back its trailing layout, which holds the refresh spinner and button.
    m_pageLayout->addWidget(StoreUi::titleBar(QStringLiteral("商店"), false, this, &trailing));
    m_refreshSpinner = new Spinner(18, this);
    m_refreshSpinner->hide();
    trailing->addWidget(m_refreshSpinner);
    m_refreshButton = StoreUi::glyphButton(QStringLiteral("⟳"), QStringLiteral("刷新"), this);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refreshButton, &QPushButton::clicked, this,
            [this] { detachTask(_refresh(), lcUi(), QStringLiteral("[ui] plan page refresh")); });
    trailing->addWidget(m_refreshButton);

    // Every provider state (loading, error or data) replaces m_plans and rebuilds the page.
    m_container->watch(plansProvider, this, [this](const AsyncValue<QList<Plan>> &plans) {
        m_plans = plans;
        rebuild();
    });
    // Pending orders are fetched once here, apart from the plans, and again on refresh or when a
    // banner asks.
    detachTask(_fetchPending(), lcUi(), QStringLiteral("[ui] plan page fetchPending"));
}

QCoro::Task<void> PlanPage::_fetchPending()
{
    ScreenGuard guard(this);
    // Each call takes a new generation number. If call 1 finishes after call 2, 1 differs from the
    // current 2, so the older result is dropped.
    const quint64 generation = ++m_pendingGeneration;
    QList<Order> pending;
    try {
        const QList<Order> orders = co_await m_container->read(panelAdapterProvider)->getOrders();
        for (const Order &o : orders)
            if (o.status == int(OrderStatus::pending))
                pending << o;
    } catch (const std::exception &e) {
        qCDebug(lcStore).noquote() << "[store] pending orders not loaded:" << exceptionText(e);
        pending.clear();
    }
    // The newest fetch wins.
    if (!guard || generation != m_pendingGeneration)
        co_return;
    m_pending = pending;
    rebuild();
}

QCoro::Task<void> PlanPage::_refresh()
{
    // m_refreshing keeps refreshes from overlapping.
    if (m_refreshing)
        co_return;
    ScreenGuard guard(this);
    m_refreshing = true;
    m_refreshSpinner->show();
    // The new plans arrive through the watch callback and are not awaited; the spinner hides once
    // the pending orders have been fetched.
    m_container->invalidate(plansProvider);
    co_await _fetchPending();
    if (!guard)
        co_return;
    m_refreshing = false;
    m_refreshSpinner->hide();
}

void PlanPage::openPlan(const Plan &plan)
{
    // Nothing opens when the page is not inside a PageStack; the detail page gets no afterPayment
    // callback from here.
    if (PageStack *stack = PageStack::of(this))
        stack->push(new _PlanDetailPage(plan, m_container));
}

void PlanPage::build()
{
    // The old body is hidden at once and deleted later, since build may run inside a handler of
    // one of its own widgets, such as the retry button.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    // Cleared so that showsError is true only when the new body is the error view.
    m_retry = nullptr;
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("planBody"));
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->addWidget(m_body, 1);
    // Shown once filled (its children show with it), not on the queued show
    // of a widget added to a shown page: it may be built while the page shows.
    const auto showFilled = qScopeGuard([this] {
        if (isVisible())
            m_body->show();
    });

    // An error wins even when a value is present, and a value that is neither present nor loading
    // is also shown as a failure.
    if (m_plans.hasError() || (!m_plans.hasValue() && !m_plans.isLoading())) {
        bodyLayout->addStretch(1);
        QLabel *cloud = StoreUi::muted(QStringLiteral("☁"), m_body, 44);
        cloud->setAlignment(Qt::AlignCenter);
        bodyLayout->addWidget(cloud);
        QLabel *failed = StoreUi::text(QStringLiteral("加载失败"), m_body, 15);
        failed->setObjectName(QStringLiteral("loadFailed"));
        failed->setAlignment(Qt::AlignCenter);
        bodyLayout->addWidget(failed);
        m_retry = StoreUi::filledButton(QStringLiteral("重试"), m_body);
        m_retry->setObjectName(QStringLiteral("retryButton"));
        connect(m_retry, &QPushButton::clicked, this, [this] { m_container->invalidate(plansProvider); });
        bodyLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
        bodyLayout->addStretch(1);
        return;
    }
    // Still loading with no value: only a spinner is shown.
    if (!m_plans.hasValue()) {
        bodyLayout->addWidget(new Spinner(32, m_body), 0, Qt::AlignCenter);
        return;
    }

    QScrollArea *scroll = nullptr;
    QVBoxLayout *col = StoreUi::scrollColumn(m_body, bodyLayout, &scroll);
    new _PullWatcher(scroll, [this] { detachTask(_refresh(), lcUi(), QStringLiteral("[ui] plan page refresh")); });
    const QList<Plan> plans = m_plans.value();
    // m_pending stays empty until the first fetch finishes, so no banners show before then; there
    // is one banner for each pending order.
    if (m_pending) {
        for (const Order &o : *m_pending) {
            auto *banner = new _PendingBanner(
                o, plans,
                [this] { detachTask(_fetchPending(), lcUi(), QStringLiteral("[ui] plan page fetchPending")); },
                m_container);
            col->addWidget(banner);
        }
    }
    QList<Plan> sorted = plans;
    // stable_sort keeps the provider's order among plans with equal sort values.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Plan &a, const Plan &b) { return a.sort < b.sort; });
    // With no plans, a notice replaces the cards, while the banners and the bottom spacing remain.
    if (sorted.isEmpty()) {
        QLabel *none = StoreUi::muted(QStringLiteral("暂无可用套餐"), m_body, 14);
        none->setObjectName(QStringLiteral("noPlans"));
        none->setAlignment(Qt::AlignCenter);
        col->addSpacing(40);
        col->addWidget(none);
    }
    for (const Plan &p : sorted) {
        // The card has no parent until the layout takes it into the body.
        auto *card = new _PlanCard(p);
        connect(card, &_PlanCard::clicked, this, &PlanPage::openPlan);
        col->addWidget(card);
    }
    // Room for the floating navigation bar of the shell.
    col->addSpacing(88);
    col->addStretch(1);
}

QList<_PlanCard *> PlanPage::cards() const
{
    // built() comes first in each query so it sees a body even if the page has not been shown.
    built();
    return m_body ? m_body->findChildren<_PlanCard *>() : QList<_PlanCard *>{};
}

QList<_PendingBanner *> PlanPage::banners() const
{
    built();
    return m_body ? m_body->findChildren<_PendingBanner *>() : QList<_PendingBanner *>{};
}

// The spinner case is a body present with no value and no error.
bool PlanPage::showsSpinner() const { return built()->m_body && !m_plans.hasValue() && !m_plans.hasError(); }

bool PlanPage::showsError() const { return built()->m_retry != nullptr; }

// Only labels visible relative to the body are counted, so hidden ones are left out.
QStringList PlanPage::visibleTexts() const
{
    built();
    QStringList out;
    if (!m_body)
        return out;
    for (QLabel *l : m_body->findChildren<QLabel *>())
        if (!l->text().isEmpty() && l->isVisibleTo(m_body))
            out << l->text();
    return out;
}
