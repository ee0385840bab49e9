#pragma once

#include "models/order.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>

class Container;
class QPushButton;
class QVBoxLayout;

// The store's payment-method sheet: it runs the whole payment of one trade
// number with the method the user taps, and says when it has finished. It
// is busy (nothing to tap) until the outcome is known, and stays open after
// a payment that did not go through, for another try.
class _PayMethodSheet : public QWidget {
    Q_OBJECT
public:
    // The opener's hooks. Each runs after the payment's awaits, when the
    // opener may already be gone: a hook guards itself (it holds a
    // ScreenGuard or QPointer of what it touches and tests it first); the
    // sheet only makes sure that it still exists itself.
    struct Actions {
        // The payment went through; closing the sheet is the opener's work.
        std::function<void()> onPaid;
        // The panel made an order that is not paid: it must not be paid
        // again from here (the opener closes the sheet; the order is paid
        // from the store's pending banner or the order list).
        std::function<void()> onOrderLeftUnpaid;
        // Whether the payment went through could not be read: the same
        // trade is not offered again from here (the opener closes the sheet;
        // a later look at the orders decides). Without it the sheet closes.
        std::function<void()> onOutcomeUnknown;
    };

    // `existingOrder`: the trade number is an order of the order list.
    _PayMethodSheet(QString tradeNo, bool existingOrder, QList<PaymentMethod> methods, QString amountText,
                    Actions actions, Container *container, QWidget *parent = nullptr);

    // Opens it as a modal sheet as tall as its content; resumes when it closes.
    static QCoro::Task<void> open(QWidget *from, _PayMethodSheet *sheet);

    QCoro::Task<void> _checkout(PaymentMethod method);
    bool busy() const { return m_busy; }
    QList<QPushButton *> methodRows() const { return m_rows; }

private:
    void rebuild();
    void setBusy(bool busy);

    QString m_tradeNo;
    bool m_existingOrder;
    QList<PaymentMethod> m_methods;
    QString m_amountText;
    Actions m_actions;
    Container *m_container;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QList<QPushButton *> m_rows;
    bool m_busy = false;
};
