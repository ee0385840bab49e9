#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class PanelAdapter;

// Whether a payment went through, as the panel's own records tell it. A
// payment page closing, or a reply without a page, says nothing about
// money; only the records do:
// - a purchase: the order list is taken before the payment request (which
//   creates the order) and compared with the list afterwards; a new order
//   that is paid means paid, a new one still waiting means an order was
//   made and must not be paid for again;
// - an existing order: that order's own status;
// - a top-up: the balance, which must have risen by the amount.
//
// Taking the "before" figure fails when the panel cannot be read (nothing
// should be paid then); check() never fails: records it cannot read give
// `unknown`, never "not paid" (which would offer a possible double payment).
class PaymentCheck {
public:
    enum class Outcome {
        paid,
        orderLeftUnpaid, // a new order exists but is not paid
        notPaid,
        unknown, // the records could not be read
    };

    static QCoro::Task<PaymentCheck> beforePurchase(std::shared_ptr<PanelAdapter> panel);
    static PaymentCheck forExistingOrder(std::shared_ptr<PanelAdapter> panel, QString orderId);
    static QCoro::Task<PaymentCheck> beforeTopup(std::shared_ptr<PanelAdapter> panel, qint64 amountFen);

    // Each call reads the records afresh; it works on a copy of the figures,
    // so the check may go away while a call runs.
    QCoro::Task<Outcome> check() const { return checkWith(*this); }

    // The balance read before a top-up (fen).
    std::optional<qint64> balanceBefore() const { return m_balanceBefore; }

private:
    enum class Kind { purchase, existingOrder, topup };
    PaymentCheck(Kind kind, std::shared_ptr<PanelAdapter> panel) : m_kind(kind), m_panel(std::move(panel)) {}
    static QCoro::Task<Outcome> checkWith(PaymentCheck self);

    Kind m_kind;
    std::shared_ptr<PanelAdapter> m_panel;
    QSet<QString> m_ordersBefore;
    QString m_orderId;
    std::optional<qint64> m_balanceBefore;
    qint64 m_amountFen = 0;
};
