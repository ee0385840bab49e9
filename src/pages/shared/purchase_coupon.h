#pragma once

#include "models/order.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

class PanelAdapter;
class QWidget;

// The coupon of a plan purchase, shared by the screens that buy one: one
// check at a time, its answer shown on the screen, and the coupon as it was
// checked (never the field's text of later). A screen holds its purchase
// until a running check has answered and takes coupon() at the press, so
// the order, the amount shown and the price charged come from one coupon.
class PurchaseCoupon : public QObject {
    Q_OBJECT
public:
    // `screen` shows the answers and owns this.
    explicit PurchaseCoupon(QWidget *screen);

    const std::optional<Coupon> &coupon() const { return m_coupon; }
    bool checking() const { return m_checking; }
    // What `fullPriceFen` comes to with the coupon as it stands.
    qint64 amountDue(qint64 fullPriceFen) const;

    // Asks the panel about `code` (trimmed) for `planId`: "优惠码有效" and
    // the coupon taken, or the panel's refusal; the coupon before stays
    // then. Nothing for an empty code or while a check runs.
    QCoro::Task<void> check(std::shared_ptr<PanelAdapter> panel, QString code, std::int64_t planId);

signals:
    // A check started or ended (checking() tells which).
    void changed();

private:
    QWidget *m_screen;
    std::optional<Coupon> m_coupon;
    bool m_checking = false;
};
