#pragma once

#include "models/order.h"
#include "services/payment_desk.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>

class Container;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The store's payment-method sheet: the user taps how to pay one trade, and
// the payment desk runs it. The sheet only shows what the desk does: busy
// while the desk runs this trade (also when reopened meanwhile), the rows
// disabled with the reason while another payment is undecided or an unknown
// outcome holds this trade. Dismissing it never ends the payment.
class _PayMethodSheet : public QWidget {
    Q_OBJECT
public:
    _PayMethodSheet(PaymentDesk::Trade trade, QList<PaymentMethod> methods, qint64 amountFen, Container *container,
                    QWidget *parent = nullptr);

    // Opens it as a modal sheet as tall as its content; resumes when it closes.
    static QCoro::Task<void> open(QWidget *from, _PayMethodSheet *sheet);

    QCoro::Task<void> _checkout(PaymentMethod method);
    // The desk runs this sheet's trade.
    bool busy() const;
    QList<QPushButton *> methodRows() const { return m_rows; }
    // Why the rows cannot be tapped now, "" when they can.
    QString blockedText() const;

Q_SIGNALS:
    // The desk took the payment (its id).
    void started(quint64 paymentId);

private:
    void rebuild();
    void onFinished(const PaymentDesk::Payment &payment);

    PaymentDesk::Trade m_trade;
    QList<PaymentMethod> m_methods;
    qint64 m_amountFen;
    Container *m_container;
    std::shared_ptr<PaymentDesk> m_desk;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QList<QPushButton *> m_rows;
    QList<quint64> m_started;
    bool m_choosing = false;
};
