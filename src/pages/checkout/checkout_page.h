#pragma once

#include "models/order.h"
#include "models/plan.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class PurchaseCoupon;
class BusyButton;
class Container;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Buys one plan for one period (the home card's renewal) in three steps:
// confirm the order with an optional coupon, choose how to pay, the result.
class CheckoutPage : public QWidget {
    Q_OBJECT
public:
    enum class _Step { confirm, payment, result };

    // `period` must be one the plan has a price for.
    CheckoutPage(Plan plan, SubscriptionPeriod period, Container *container = nullptr, QWidget *parent = nullptr);

    QCoro::Task<void> _applyCoupon();
    QCoro::Task<void> _placeOrder();
    QCoro::Task<void> _checkout(PaymentMethod method);

    qint64 fullPrice() const;
    qint64 _finalPrice() const;
    _Step step() const { return m_step; }
    std::optional<QString> tradeNo() const { return m_tradeNo; }
    std::optional<Coupon> appliedCoupon() const;
    QString title() const;
    QLineEdit *couponField() const { return m_couponField; }
    BusyButton *verifyButton() const { return m_verify; }
    BusyButton *nextButton() const { return m_next; }
    QList<QPushButton *> methodCards() const { return m_methodCards; }
    QPushButton *backToConfirmButton() const { return m_backToConfirm; }
    QPushButton *doneButton() const { return m_done; }
    // The texts of the current step, in reading order.
    QStringList visibleTexts() const;

private:
    void setStep(_Step step);
    void rebuild();
    QWidget *buildConfirm();
    QWidget *buildPayment();
    QWidget *buildResult();

    Plan m_plan;
    SubscriptionPeriod m_period;
    Container *m_container;
    _Step m_step = _Step::confirm;
    PurchaseCoupon *m_coupon;
    bool m_placing = false;
    bool m_paying = false;
    std::optional<QString> m_tradeNo;
    qint64 m_orderDue = 0; // the amount due of the placed order, as it was placed
    QList<PaymentMethod> m_methods;
    bool m_paid = false;
    QString m_couponText;

    QLabel *m_title;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    QLineEdit *m_couponField = nullptr;
    BusyButton *m_verify = nullptr;
    BusyButton *m_next = nullptr;
    QList<QPushButton *> m_methodCards;
    QPushButton *m_backToConfirm = nullptr;
    QPushButton *m_done = nullptr;
};
