#pragma once

#include "models/order.h"
#include "pages/shared/list_load.h"
#include "widgets/plain_label.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class Container;
class QPushButton;
class QScrollArea;
class QToolButton;

// The status pill of an order: the status label on a light tint, the text
// in a dark shade of the same hue.
class _StatusChip : public PlainLabel {
    Q_OBJECT
public:
    explicit _StatusChip(int statusValue, QWidget *parent = nullptr);
};

// One order of the list: status, date, plan, total and its number to copy;
// a waiting order also offers to cancel it or to pay it. A tap anywhere else
// opens the receipt.
class _OrderCard : public QFrame {
    Q_OBJECT
public:
    _OrderCard(Order order, std::function<void()> onChanged, std::function<void(const Order &)> onTap,
               Container *container, QWidget *parent = nullptr);

    QCoro::Task<void> _cancel();
    QCoro::Task<void> _pay();
    void _showError(const QString &text);

    const Order &order() const { return m_order; }
    OrderStatus status() const { return OrderStatuses::fromValue(m_order.status); }
    bool busy() const { return m_busy; }
    QWidget *idRow() const { return m_idRow; }
    BusyButton *cancelButton() const { return m_cancel; }
    BusyButton *payButton() const { return m_pay; }
    // The texts of the card as shown (tests).
    QStringList texts() const;

    // The date of the card: the local "yyyy-MM-dd" of Unix seconds.
    static QString _fmtDate(qint64 unixSeconds);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBusy(bool busy);

    Order m_order;
    std::function<void()> m_onChanged;
    std::function<void(const Order &)> m_onTap;
    Container *m_container;
    QWidget *m_idRow;
    BusyButton *m_cancel = nullptr;
    BusyButton *m_pay = nullptr;
    bool m_busy = false;
};

// "我的订单": the account's orders, loaded afresh on every visit, with their
// receipts a tap away. Reloads from the refresh button, by pulling the list,
// from "重试" and after an order changed. Opened from the profile menu.
class OrderPage : public QWidget {
    Q_OBJECT
public:
    explicit OrderPage(Container *container = nullptr, QWidget *parent = nullptr);

    // The newest load wins.
    QCoro::Task<void> reload();
    void openReceipt(const Order &order);

    bool loading() const { return m_load.loading; }
    const std::optional<QList<Order>> &orders() const { return m_load.value; }
    QList<_OrderCard *> cards() const { return m_cards; }
    QToolButton *refreshButton() const { return m_refresh; }
    QPushButton *retryButton() const { return m_retry; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void rebuild();

    Container *m_container;
    QScrollArea *m_scroll;
    QToolButton *m_refresh;
    QPushButton *m_retry = nullptr;
    QList<_OrderCard *> m_cards;
    ListLoad<QList<Order>> m_load;
};
