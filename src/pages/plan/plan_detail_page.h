#pragma once

#include "models/order.h"
#include "models/plan.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class PurchaseCoupon;
class BusyButton;
class Container;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// One billing period of the plan detail's grid.
class _PeriodCard : public QFrame {
    Q_OBJECT
public:
    struct Badge {
        QString text;
        QColor colour;
    };
    _PeriodCard(SubscriptionPeriod period, qint64 price, std::optional<QString> perMonth, bool selected,
                std::optional<Badge> badge, QWidget *parent = nullptr);
    SubscriptionPeriod period() const { return m_period; }
    bool selected() const { return m_selected; }
    QString badgeText() const { return m_badge ? m_badge->text : QString(); }
    QString perMonthText() const { return m_perMonth.value_or(QString()); }

Q_SIGNALS:
    void tapped(SubscriptionPeriod period);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void placeBadge();

    SubscriptionPeriod m_period;
    bool m_selected;
    std::optional<QString> m_perMonth;
    std::optional<Badge> m_badge;
    QLabel *m_badgeLabel = nullptr;
};

// One plan of the store in full: its features, a grid of its billing periods
// with the best savings marked, a coupon entry and the buy bar.
class _PlanDetailPage : public QWidget {
    Q_OBJECT
public:
    // `afterPayment` runs when this page closes after a payment ended (paid,
    // or an order left to pay from the store).
    _PlanDetailPage(Plan plan, Container *container, std::function<void()> afterPayment = {},
                    QWidget *parent = nullptr);

    QCoro::Task<void> _applyCoupon();
    QCoro::Task<void> _buy();
    void selectPeriod(SubscriptionPeriod period);

    // The full price of the selected period (0 without one) and the amount due.
    qint64 fullPrice() const;
    qint64 _finalPrice() const;
    std::optional<SubscriptionPeriod> selectedPeriod() const { return m_selected; }
    std::optional<Coupon> appliedCoupon() const;
    QList<_PeriodCard *> periodCards() const;
    QLineEdit *couponField() const { return m_couponField; }
    BusyButton *verifyButton() const { return m_verify; }
    BusyButton *buyButton() const { return m_buy; }
    QString dueText() const;
    // The struck-through full price, "" when it is not shown.
    QString struckText() const;
    QString couponLine() const;
    QStringList featureTexts() const;
    QStringList headerTexts() const;

private:
    void rebuild();
    void rebuildBuyBar();

    Plan m_plan;
    Container *m_container;
    std::function<void()> m_afterPayment;
    std::optional<SubscriptionPeriod> m_selected;
    PurchaseCoupon *m_coupon;
    bool m_buying = false;

    QVBoxLayout *m_column;
    QWidget *m_grid = nullptr;
    QLabel *m_couponLine;
    QLineEdit *m_couponField;
    BusyButton *m_verify;
    QWidget *m_header;
    QWidget *m_features = nullptr;
    QLabel *m_struck;
    QLabel *m_due;
    BusyButton *m_buy;
};
