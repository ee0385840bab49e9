#pragma once

#include "models/order.h"
#include "models/plan.h"
#include "state/async_value.h"
#include "widgets/build_when_shown.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class Container;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One unpaid order above the plans, with its button to pay it.
class _PendingBanner : public QFrame {
    Q_OBJECT
public:
    _PendingBanner(Order order, QList<Plan> plans, std::function<void()> refetch, Container *container,
                   QWidget *parent = nullptr);

    // The plan named by the order's plan id, else "套餐".
    QString _planName() const;
    // The label of the period whose key is the order's period, else "一次性".
    QString _periodLabel() const;
    QCoro::Task<void> _pay();
    BusyButton *payButton() const { return m_pay; }
    const Order &order() const { return m_order; }

private:
    Order m_order;
    QList<Plan> m_plans;
    std::function<void()> m_refetch;
    Container *m_container;
    BusyButton *m_pay;
};

// One plan of the store; a click opens its detail page.
class _PlanCard : public QFrame {
    Q_OBJECT
public:
    _PlanCard(Plan plan, QWidget *parent = nullptr);
    const Plan &plan() const { return m_plan; }
    // The texts in reading order (checks).
    QStringList texts() const;

Q_SIGNALS:
    void clicked(const Plan &plan);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Plan m_plan;
};

// The store tab ("商店"): a banner for each unpaid order of the account, then
// the plans the panel sells, sorted by their position in the shop.
class PlanPage : public QWidget {
    Q_OBJECT
public:
    explicit PlanPage(QWidget *parent = nullptr, Container *container = nullptr);

    QCoro::Task<void> _fetchPending();
    // The refresh button and the pull at the top: plans reload, pending orders are fetched again.
    QCoro::Task<void> _refresh();
    void openPlan(const Plan &plan);

    // What the page shows now (checks and screenshots).
    QList<_PlanCard *> cards() const;
    QList<_PendingBanner *> banners() const;
    std::optional<QList<Order>> pendingOrders() const { return m_pending; }
    bool showsSpinner() const;
    bool showsError() const;
    bool refreshing() const { return m_refreshing; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *retryButton() const { return built()->m_retry; }
    QStringList visibleTexts() const;

private:
    // The body is built when the page is shown (or asked for): hidden behind
    // another tab it would only hold memory.
    void rebuild() { m_lazy->request(); }
    void build();
    const PlanPage *built() const
    {
        m_lazy->ensure();
        return this;
    }

    Container *m_container;
    AsyncValue<QList<Plan>> m_plans;
    std::optional<QList<Order>> m_pending;
    QPushButton *m_refreshButton;
    QWidget *m_refreshSpinner;
    QVBoxLayout *m_pageLayout;
    QWidget *m_body = nullptr;
    BuildWhenShown *m_lazy;
    QPointer<QPushButton> m_retry;
    bool m_refreshing = false;
    quint64 m_pendingGeneration = 0;
};
