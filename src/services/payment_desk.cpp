/*
 * Runs one account payment at a time from request to outcome and remembers the trades whose
 * outcome could not be read. pay() checks blockReason(), stores the payment in m_current and
 * queues run() for the next event-loop turn. run() reads a PaymentCheck baseline, rechecks a
 * purchase's price, sends checkout or topup, then either follows a payment page or reads the
 * records. finish() holds an unknown outcome in m_held and emits finished() and, if no handler
 * claimed it, unclaimed(). After every await a QPointer test and isCurrent() drop the reply when
 * the desk is gone, a sign-out bumped m_generation or a newer payment replaced it.
 */
#include "services/payment_desk.h"

#include "panel/adapters/panel_adapter.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/errors/panel_exception.h"
#include "platform/logging/log_categories.h"

#include <QDebug>

namespace {

// Reduces a check's outcome to the yes/no the page presenter's probe expects: only paid counts, so
// unknown and orderLeftUnpaid both read as not finished.
QCoro::Task<bool> isPaid(QCoro::Task<PaymentCheck::Outcome> check)
{
    co_return co_await std::move(check) == PaymentCheck::Outcome::paid;
}

// notPaid breaks to the final return, which also serves any value outside the enum, so such a
// value reads as not paid.
PaymentDesk::State stateOf(PaymentCheck::Outcome outcome)
{
    switch (outcome) {
    case PaymentCheck::Outcome::paid: return PaymentDesk::State::paid;
    case PaymentCheck::Outcome::orderLeftUnpaid: return PaymentDesk::State::orderLeftUnpaid;
    case PaymentCheck::Outcome::unknown: return PaymentDesk::State::unknown;
    case PaymentCheck::Outcome::notPaid: break;
    }
    return PaymentDesk::State::notPaid;
}

// Used only in log lines; a value outside the enum gives an empty name.
QString kindName(PaymentDesk::Trade::Kind kind)
{
    switch (kind) {
    case PaymentDesk::Trade::Kind::purchase: return QStringLiteral("purchase");
    case PaymentDesk::Trade::Kind::order: return QStringLiteral("order");
    case PaymentDesk::Trade::Kind::topup: return QStringLiteral("top-up");
    }
    return {};
}

} // namespace

const QString PaymentDesk::busyText = QStringLiteral("有一笔支付正在确认中，请稍候");
const QString PaymentDesk::heldText = QStringLiteral("上一笔支付结果待确认，请先在订单页查看");
const QString PaymentDesk::unknownOutcomeText = QStringLiteral("支付结果暂时无法确认，请稍后在订单页查看");
const QString PaymentDesk::priceChangedText = QStringLiteral("价格已更新，请重新确认");

// Gives the names the "[store]" log lines and the sign-out message print.
QString PaymentDesk::stateName(State state)
{
    switch (state) {
    case State::idle: return QStringLiteral("idle");
    case State::sending: return QStringLiteral("sending");
    case State::paymentPage: return QStringLiteral("payment page");
    case State::checkingRecords: return QStringLiteral("checking records");
    case State::paid: return QStringLiteral("paid");
    case State::notPaid: return QStringLiteral("not paid");
    case State::orderLeftUnpaid: return QStringLiteral("order left unpaid");
    case State::unknown: return QStringLiteral("unknown");
    }
    return {};
}

PaymentDesk::Trade PaymentDesk::Trade::purchase(QString tradeNo, std::int64_t planId, SubscriptionPeriod period,
                                                std::optional<Coupon> coupon)
{
    Trade t;
    t.kind = Kind::purchase;
    t.tradeNo = std::move(tradeNo);
    t.planId = planId;
    t.period = period;
    t.coupon = std::move(coupon);
    return t;
}

PaymentDesk::Trade PaymentDesk::Trade::order(QString orderId)
{
    Trade t;
    t.kind = Kind::order;
    t.tradeNo = std::move(orderId);
    return t;
}

PaymentDesk::Trade PaymentDesk::Trade::topup(QString channel)
{
    Trade t;
    t.kind = Kind::topup;
    t.channel = std::move(channel);
    return t;
}

// Purchases match on plan and period alone, so two purchases of plan 7 for the same period match
// even with different trade numbers or coupons. Orders match on their id, and any two top-ups
// match.
bool PaymentDesk::Trade::sameAs(const Trade &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::purchase: return planId == other.planId && period == other.period;
    case Kind::order: return tradeNo == other.tradeNo;
    case Kind::topup: return true;
    }
    return false;
}

PaymentDesk::PaymentDesk(std::shared_ptr<PanelAdapter> panel, QObject *parent)
    : QObject(parent), m_panel(std::move(panel))
{
}

// The owner is kept in a QPointer, so once it is destroyed hasPagePresenter() turns false and
// follow() reads the records at once.
void PaymentDesk::setPagePresenter(PagePresenter presenter, QObject *owner)
{
    m_presenter = std::move(presenter);
    m_presenterOwner = owner;
}

// Only the three in-flight states count; an ended payment stays in m_current but no longer blocks
// a new pay().
bool PaymentDesk::undecided() const
{
    if (!m_current)
        return false;
    switch (m_current->state) {
    case State::sending:
    case State::paymentPage:
    case State::checkingRecords: return true;
    default: return false;
    }
}

bool PaymentDesk::running(const Trade &trade) const { return undecided() && m_current->trade.sameAs(trade); }

// The loop returns on the first match; with nothing held a top-up is not held either.
bool PaymentDesk::holds(const Trade &trade) const
{
    for (const Held &h : m_held)
        // A top-up is held by any unknown outcome: the balance it reads
        // cannot tell one payment's money from another's.
        if (trade.kind == Trade::Kind::topup || h.trade.sameAs(trade))
            return true;
    return false;
}

// Busy is tested first, so a running payment reports busyText even when the trade is also held.
std::optional<QString> PaymentDesk::blockReason(const Trade &trade) const
{
    if (undecided())
        return busyText;
    if (holds(trade))
        return heldText;
    return std::nullopt;
}

quint64 PaymentDesk::pay(Trade trade, qint64 amountFen, int methodId)
{
    // The refusal throws before m_current is touched, so the previous payment and its outcome stay
    // readable.
    if (const std::optional<QString> reason = blockReason(trade)) {
        qCDebug(lcStore).noquote() << "[store] payment refused:" << *reason;
        throw PanelException(*reason);
    }
    Payment p;
    // signOut() never resets m_nextId, so an id is not reused while the desk lives.
    p.id = ++m_nextId;
    p.trade = std::move(trade);
    p.amountFen = amountFen;
    p.methodId = methodId;
    p.state = State::idle;
    m_current = std::move(p);
    qCDebug(lcStore).noquote() << QStringLiteral("[store] payment %1: %2 of %3 fen, method %4")
                                      .arg(m_current->id)
                                      .arg(kindName(m_current->trade.kind))
                                      .arg(amountFen)
                                      .arg(methodId);
    // Emits changed() now, so screens see undecided() before run() has started.
    setState(State::sending);
    // Run from the next turn: the screen that asked knows the payment's id
    // before anything of it can end.
    const quint64 generation = m_generation;
    const quint64 id = m_current->id;
    QMetaObject::invokeMethod(
        this,
        [this, generation, id] {
            // run() takes the adapter's shared_ptr by value, so its coroutine frame keeps its own
            // reference for the whole run.
            if (isCurrent(generation, id))
                detachTask(run(generation, id, m_panel), lcStore(), QStringLiteral("[store] payment"));
        },
        Qt::QueuedConnection);
    return id;
}

// Example: payment 3 started in generation 0; after signOut() the generation is 1 and this gives
// false even though the id still matches.
bool PaymentDesk::isCurrent(quint64 generation, quint64 id) const
{
    return generation == m_generation && m_current && m_current->id == id;
}

// A repeated state is ignored, so changed() fires once per real transition.
void PaymentDesk::setState(State state)
{
    if (!m_current || m_current->state == state)
        return;
    qCDebug(lcStore).noquote() << QStringLiteral("[store] payment %1: %2 → %3")
                                      .arg(m_current->id)
                                      .arg(stateName(m_current->state), stateName(state));
    m_current->state = state;
    Q_EMIT changed();
}

// Callers reach this only after isCurrent() passed, so m_current is set. A payment that failed
// before its baseline was read has no check and is never held.
void PaymentDesk::finish(State state, std::optional<PaymentCheck> check)
{
    if (state == State::unknown && check)
        m_held.push_back(Held{m_current->trade, *check});
    // Cleared before finished(), so a handler that calls claim(done.id) during the emit suppresses
    // unclaimed().
    m_claimed = 0;
    setState(state);
    // A copy is emitted because a handler may sign out and reset m_current.
    const Payment done = *m_current;
    Q_EMIT finished(done);
    if (m_claimed != done.id)
        Q_EMIT unclaimed(done);
}

QCoro::Task<void> PaymentDesk::run(quint64 generation, quint64 id, std::shared_ptr<PanelAdapter> panel)
{
    QPointer<PaymentDesk> self(this);
    // p is a snapshot of the payment at the start; every later change goes through m_current.
    const Payment p = *m_current;
    std::optional<PaymentCheck> check;
    std::exception_ptr failure;
    // Stays notPaid unless a branch below decides otherwise.
    State outcome = State::notPaid;
    // Any exception from the baseline, the plan read or the price test lands in the catch below as
    // notPaid with the failure kept, and no request is sent.
    try {
        // What the records say before: a purchase is judged by the orders
        // that exist before it is asked for (the request makes the order),
        // a top-up by the balance. Nothing is sent when they cannot be read.
        switch (p.trade.kind) {
        case Trade::Kind::purchase: check = co_await PaymentCheck::beforePurchase(panel); break;
        // An order's check is built from its id without a request, so it needs no await.
        case Trade::Kind::order: check = PaymentCheck::forExistingOrder(panel, p.trade.tradeNo); break;
        case Trade::Kind::topup: check = co_await PaymentCheck::beforeTopup(panel, p.amountFen); break;
        }
        if (!self || !isCurrent(generation, id))
            co_return;
        if (p.trade.kind == Trade::Kind::purchase) {
            // The panel's price of now (read afresh, which also gives the
            // adapter the prices it sends): when it is not the amount the
            // screen showed, nothing is charged.
            const QList<Plan> plans = co_await panel->getPlans();
            if (!self || !isCurrent(generation, id))
                co_return;
            // A plan with no price for the period is skipped. When none matches, no comparison is
            // made and the payment goes ahead.
            for (const Plan &plan : plans) {
                const std::optional<std::int64_t> price =
                    plan.id == p.trade.planId ? plan.priceOf(p.trade.period) : std::nullopt;
                if (!price)
                    continue;
                // Example: price 3000, coupon value 500, so due is 2500; a screen that showed 2800
                // is refused. A coupon larger than the price gives 0.
                const qint64 due = std::max<qint64>(0, *price - (p.trade.coupon ? p.trade.coupon->value : 0));
                if (due != p.amountFen) {
                    qCDebug(lcStore).noquote()
                        << QStringLiteral("[store] payment %1: the price is now %2 fen, %3 fen was shown; not sent")
                               .arg(id)
                               .arg(due)
                               .arg(p.amountFen);
                    // Called before the throw so the plan list reloads while the screen shows the
                    // refusal.
                    if (m_pricesChanged)
                        m_pricesChanged();
                    throw PanelException(priceChangedText);
                }
            }
        }
    } catch (...) {
        // A sign-out during the baseline read drops the failure without finishing.
        if (!self || !isCurrent(generation, id))
            co_return;
        m_current->failure = std::current_exception();
        qCDebug(lcStore).noquote() << "[store] payment not sent:" << exceptionText(m_current->failure);
        finish(State::notPaid, std::nullopt);
        co_return;
    }

    PayResult result;
    // The exception is kept in failure and handled after the try, because co_await is not allowed
    // inside a catch handler.
    try {
        // A top-up sends the amount converted from fen to yuan; checkout sends the trade number
        // and method but no amount.
        if (p.trade.kind == Trade::Kind::topup)
            result = co_await panel->topup(p.trade.channel, YuanAmount::fromFen(p.amountFen));
        else
            result = co_await panel->checkout(p.trade.tradeNo, p.methodId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrent(generation, id))
        co_return;

    // Each baseline branch sets check, so dereferencing it is valid in all three record reads.
    if (failure) {
        // A request that failed may still have reached the panel: only its
        // records say nothing was paid.
        m_current->failure = failure;
        qCDebug(lcStore).noquote() << "[store] payment request failed:" << exceptionText(failure);
        setState(State::checkingRecords);
        const PaymentCheck::Outcome read = co_await check->check();
        if (!self || !isCurrent(generation, id))
            co_return;
        // Clearing the failure when the records show anything but notPaid keeps failure meaning
        // that nothing was paid.
        outcome = stateOf(read);
        if (outcome != State::notPaid)
            m_current->failure = nullptr;
    } else if (result.type == 1 && !result.data.isEmpty()) {
        // A type 1 reply with data is treated as the page to show; the URL is kept on the payment
        // for screens.
        m_current->pageUrl = result.data;
        std::exception_ptr pageFailure;
        try {
            outcome = co_await follow(generation, id, *check, result.data);
        } catch (...) {
            pageFailure = std::current_exception();
        }
        if (!self || !isCurrent(generation, id))
            co_return;
        // A page that could not be shown or followed falls back to the records, like a failed
        // request.
        if (pageFailure) {
            m_current->failure = pageFailure;
            setState(State::checkingRecords);
            const PaymentCheck::Outcome read = co_await check->check();
            if (!self || !isCurrent(generation, id))
                co_return;
            outcome = stateOf(read);
            if (outcome != State::notPaid)
                m_current->failure = nullptr;
        }
    } else if (p.methodId == 0 && p.trade.kind != Trade::Kind::topup) {
        // The panel took it from the balance.
        outcome = State::paid;
    } else {
        // A channel answered without a page: paid only when the records say so.
        setState(State::checkingRecords);
        const PaymentCheck::Outcome read = co_await check->check();
        if (!self || !isCurrent(generation, id))
            co_return;
        outcome = stateOf(read);
        // A top-up keeps the panel's message whatever the records say; for other kinds only a
        // notPaid outcome turns the message into the failure.
        if (p.trade.kind == Trade::Kind::topup) {
            m_current->panelMessage = result.data;
        } else if (outcome == State::notPaid) {
            // "支付成功" is only the client's stand-in for a missing
            // message: never the text of a payment that did not happen.
            m_current->failure = std::make_exception_ptr(PanelException(
                result.data == QStringLiteral("支付成功") ? QStringLiteral("支付未完成，可稍后在订单页查看")
                                                          : result.data));
        }
    }

    // The refresh also runs for a top-up that carried a message even when its records did not say
    // paid.
    if (outcome == State::paid || (p.trade.kind == Trade::Kind::topup && !m_current->panelMessage.isEmpty())) {
        // The account figures first, so the outcome shows with them.
        if (m_refresh) {
            try {
                co_await m_refresh();
            } catch (const std::exception &e) {
                // Only std::exception is caught; a failed refresh is logged and the outcome is
                // still told.
                qCDebug(lcStore).noquote() << "[store] account refresh after a payment failed:" << exceptionText(e);
            }
            if (!self || !isCurrent(generation, id))
                co_return;
        }
    }
    // The baseline is passed along so an unknown outcome can be held and rechecked later.
    finish(outcome, check);
}

// Gives paid when the presenter reports the payment finished on the page, else what the records
// say. A stale run gives notPaid, which run() discards after its own isCurrent() test.
QCoro::Task<PaymentDesk::State> PaymentDesk::follow(quint64 generation, quint64 id, PaymentCheck check, QString url)
{
    QPointer<PaymentDesk> self(this);
    setState(State::paymentPage);
    bool finishedOnPage = false;
    if (hasPagePresenter()) {
        // The probe is no coroutine lambda: its captures would go with the
        // page while a check still runs.
        const PaymentCheck after = check;
        // Each call of the probe starts a fresh records read from its own copy of the check.
        std::function<QCoro::Task<bool>()> probe = [after] { return isPaid(after.check()); };
        // A copy, so setPagePresenter() during the await cannot replace the callable that is
        // running.
        PagePresenter presenter = m_presenter;
        finishedOnPage = co_await presenter(url, probe);
        if (!self || !isCurrent(generation, id))
            co_return State::notPaid;
    } else {
        qCDebug(lcStore).noquote() << "[store] no window shows payment pages; the records are read at once";
    }
    if (finishedOnPage)
        co_return State::paid;
    setState(State::checkingRecords);
    const PaymentCheck::Outcome read = co_await check.check();
    co_return stateOf(read);
}

// m_rechecking makes a second call during a recheck return an empty list at once. Outcomes come
// back in the order of m_held at the start.
QCoro::Task<QList<PaymentDesk::State>> PaymentDesk::recheckHeld()
{
    QList<State> outcomes;
    if (m_held.empty() || m_rechecking)
        co_return outcomes;
    QPointer<PaymentDesk> self(this);
    const quint64 generation = m_generation;
    m_rechecking = true;
    // Iterates a copy, because entries are erased from m_held between awaits.
    const std::vector<Held> held = m_held;
    bool anyPaid = false;
    for (const Held &h : held) {
        const PaymentCheck::Outcome read = co_await h.check.check();
        // A sign-out while reading gives an empty list; signOut() itself has already cleared
        // m_rechecking.
        if (!self || generation != m_generation)
            co_return QList<State>{};
        const State state = stateOf(read);
        outcomes << state;
        qCDebug(lcStore).noquote() << "[store] held" << kindName(h.trade.kind)
                                   << "payment read again:" << stateName(state);
        if (state == State::unknown)
            continue;
        anyPaid = anyPaid || state == State::paid;
        // Erases the first held entry that matches. Since any two top-ups match, a decided top-up
        // releases the oldest held top-up.
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (it->trade.sameAs(h.trade)) {
                m_held.erase(it);
                break;
            }
        }
    }
    // The account is refreshed once after the loop, however many held payments turned out paid.
    if (anyPaid && m_refresh) {
        try {
            co_await m_refresh();
        } catch (const std::exception &e) {
            qCDebug(lcStore).noquote() << "[store] account refresh after a payment failed:" << exceptionText(e);
        }
        if (!self || generation != m_generation)
            co_return QList<State>{};
    }
    m_rechecking = false;
    Q_EMIT changed();
    co_return outcomes;
}

void PaymentDesk::signOut()
{
    // Bumped first, so every pending run() or recheckHeld() fails its next currency test and drops
    // what it reads.
    ++m_generation;
    const bool waiting = undecided();
    if (waiting)
        qCDebug(lcStore).noquote() << QStringLiteral("[store] payment %1: signed out while %2; no longer waited for")
                                          .arg(m_current->id)
                                          .arg(stateName(m_current->state));
    m_current.reset();
    m_held.clear();
    m_rechecking = false;
    m_claimed = 0;
    Q_EMIT changed();
}
