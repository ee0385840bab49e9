#pragma once

#include "services/payment_desk.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class Container;

// The window side of the payment desk: it shows the desk's payment pages in
// the payment web sheet and the outcomes no screen showed itself as the
// usual notification (an unknown one with "重新查询"). It lives as long as
// the widget it is attached to (the main shell), so closing the screen that
// asked for a payment never closes its page.
class PaymentDeskHost : public QObject {
    Q_OBJECT
public:
    // The desk of `container`; a host over `widget`'s window is attached
    // first when the desk has none alive (screens call this before paying).
    static std::shared_ptr<PaymentDesk> deskFor(Container *container, QWidget *widget);
    // Makes `widget` the desk's host (the previous host stops presenting).
    static PaymentDeskHost *attach(std::shared_ptr<PaymentDesk> desk, QWidget *widget);

    // What the notification says for `payment` (an unknown outcome's text
    // also for "重新查询").
    static QString outcomeText(const PaymentDesk::Payment &payment);

private:
    PaymentDeskHost(std::shared_ptr<PaymentDesk> desk, QWidget *widget);
    void announce(const PaymentDesk::Payment &payment);
    void showUnknown();
    QCoro::Task<void> recheck();

    std::weak_ptr<PaymentDesk> m_desk;
    QPointer<QWidget> m_widget;
};
