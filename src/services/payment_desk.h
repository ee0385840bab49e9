#pragma once

#include "models/order.h"
#include "models/plan.h"
#include "services/payment_check.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PanelAdapter;

// The account's payment, owned for the whole signed-in run instead of by the
// screen that asked for it: closing, dismissing or rebuilding a screen never
// ends or repeats a payment. It holds at most one payment at a time and runs
// it to its outcome:
//
//   sending ──> payment page ──> checking records ──> paid
//      │                                          ├─> not paid
//      └──(no page)───────────────────────────────├─> order left unpaid
//                                                 └─> unknown
//
// Every change is logged under "[store]". Screens watch changed() (their
// pay, buy, renew, "去支付", "继续支付" and "确认充值" controls ask
// blockReason()) and finished() (for the payments they started; a screen
// that shows the outcome itself claims it). An outcome nobody claims goes to
// unclaimed(), which the shell shows as a notification.
//
// An unknown outcome holds its trade, and every new top-up, until a later
// look at the records (recheckHeld()) says it is not paid. signOut() drops
// the client's waiting (nothing is sent) and everything held; a reply of an
// earlier sign-in is ignored.
class PaymentDesk : public QObject {
    Q_OBJECT
public:
    enum class State { idle, sending, paymentPage, checkingRecords, paid, notPaid, orderLeftUnpaid, unknown };
    static QString stateName(State state);

    // What is being paid.
    struct Trade {
        enum class Kind { purchase, order, topup };
        Kind kind = Kind::purchase;
        // A purchase: the plan and period, and the coupon as it was checked.
        std::int64_t planId = 0;
        SubscriptionPeriod period{};
        std::optional<Coupon> coupon;
        // A purchase: the trade number of createOrder; an order: its id.
        QString tradeNo;
        // A top-up: "alipay" or "wechat".
        QString channel;

        static Trade purchase(QString tradeNo, std::int64_t planId, SubscriptionPeriod period,
                              std::optional<Coupon> coupon);
        static Trade order(QString orderId);
        static Trade topup(QString channel = {});
        // The same thing bought: the plan and period, the order, or a top-up.
        bool sameAs(const Trade &other) const;
    };

    struct Payment {
        quint64 id = 0;
        Trade trade;
        qint64 amountFen = 0; // as the screen showed it, and as it is sent
        int methodId = 0;
        State state = State::idle;
        QString pageUrl;
        // Why nothing was paid when the request or a step before it failed.
        std::exception_ptr failure;
        // A top-up answered without a page: the panel's message.
        QString panelMessage;
    };

    // Shows a payment page and resolves when it closes: true when `finished`
    // said the payment went through. Fails for a link that is no web page.
    using PagePresenter = std::function<QCoro::Task<bool>(QString url, std::function<QCoro::Task<bool>()> finished)>;
    using AccountRefresh = std::function<QCoro::Task<void>()>;

    static const QString busyText;           // "有一笔支付正在确认中，请稍候"
    static const QString heldText;           // "上一笔支付结果待确认，请先在订单页查看"
    static const QString unknownOutcomeText; // "支付结果暂时无法确认，请稍后在订单页查看"
    static const QString priceChangedText;   // "价格已更新，请重新确认"

    explicit PaymentDesk(std::shared_ptr<PanelAdapter> panel, QObject *parent = nullptr);

    // The page is shown by `presenter` while `owner` lives; without one the
    // records are read at once.
    void setPagePresenter(PagePresenter presenter, QObject *owner);
    bool hasPagePresenter() const { return m_presenterOwner && m_presenter; }
    // Run after a payment went through, before its outcome is told.
    void setAccountRefresh(AccountRefresh refresh) { m_refresh = std::move(refresh); }
    // Run when a payment was refused because the panel's price changed (the
    // plan list reloads, so the screens show the new price).
    void setPricesChanged(std::function<void()> changed) { m_pricesChanged = std::move(changed); }

    // The latest payment of this sign-in (running, or its outcome).
    const std::optional<Payment> &current() const { return m_current; }
    bool undecided() const;
    // Whether `trade` is the payment running now.
    bool running(const Trade &trade) const;
    // Why `trade` cannot be paid now (a payment is undecided, or an unknown
    // outcome holds it); none when it can.
    std::optional<QString> blockReason(const Trade &trade) const;
    bool holds(const Trade &trade) const;
    int heldCount() const { return int(m_held.size()); }

    // Starts paying `trade` with `methodId`, sending `amountFen`; gives the
    // payment's id. Refuses with blockReason() as a PanelException.
    quint64 pay(Trade trade, qint64 amountFen, int methodId);

    // Reads the records of every held payment again: a paid one ends as
    // paid, a not paid one is released, an unreadable one stays held. Gives
    // the outcomes read.
    QCoro::Task<QList<State>> recheckHeld();

    // The outcome of `paymentId` is shown by the screen calling this (from
    // its finished() handler): the shell does not show it again.
    void claim(quint64 paymentId) { m_claimed = paymentId; }

    // Sign-out: forgets the payment and the holds; nothing is sent, and
    // what an earlier run's replies bring is dropped.
    void signOut();
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void changed();
    void finished(const PaymentDesk::Payment &payment);
    void unclaimed(const PaymentDesk::Payment &payment);

private:
    struct Held {
        Trade trade;
        PaymentCheck check;
    };

    QCoro::Task<void> run(quint64 generation, quint64 id, std::shared_ptr<PanelAdapter> panel);
    QCoro::Task<State> follow(quint64 generation, quint64 id, PaymentCheck check, QString url);
    bool isCurrent(quint64 generation, quint64 id) const;
    void setState(State state);
    void finish(State state, std::optional<PaymentCheck> check);

    std::shared_ptr<PanelAdapter> m_panel;
    PagePresenter m_presenter;
    QPointer<QObject> m_presenterOwner;
    AccountRefresh m_refresh;
    std::function<void()> m_pricesChanged;
    std::optional<Payment> m_current;
    std::vector<Held> m_held;
    quint64 m_nextId = 0;
    quint64 m_generation = 0;
    quint64 m_claimed = 0;
    bool m_rechecking = false;
};
