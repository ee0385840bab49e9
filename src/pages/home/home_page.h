#pragma once

#include "models/plan.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class Container;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TunnelCard;
class UrgentNoticeBanner;

// What the renew button does with a plan id and the current plan list.
struct RenewalChoice {
    enum class Kind { nothing, noPlan, noPeriod, checkout };
    Kind kind = Kind::nothing;
    std::optional<Plan> plan;
    SubscriptionPeriod period = SubscriptionPeriod::monthly;
    QString message; // the notification of noPlan and noPeriod
};

// The home tab: the urgent notice banner, the connect card, the subscription card with the daily
// check-in (or a hint without a plan) and the traffic card, under an app bar
// with the bell. Scrolling up past the top refreshes the login state.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr, Container *container = nullptr);

    // The pages this one opens: the checkout of a renewal (once it exists)
    // and, unless one is set here, the notice panel of the bell.
    using CheckoutOpener = std::function<void(QWidget *from, Plan plan, SubscriptionPeriod period)>;
    using NoticePanelOpener = std::function<void(QWidget *from)>;
    static void setCheckoutOpener(CheckoutOpener opener);
    static void setNoticePanelOpener(NoticePanelOpener opener);

    static RenewalChoice renewalFor(std::optional<qint64> planId, const QList<Plan> &plans);
    // UserInfo.planName, else the name of the plan with UserInfo.planId.
    static std::optional<QString> planNameFor(const std::optional<UserInfo> &user, const QList<Plan> &plans);

    // Pull-to-refresh: AuthNotifier.refresh(), its result unused.
    QCoro::Task<void> refresh();
    void _renew();
    bool refreshing() const { return m_refreshing; }
    bool refreshIndicatorShown() const;

    // What the page shows now (tests and screenshots).
    bool showsSpinner() const;
    TunnelCard *tunnelCard() const { return m_tunnelCard; }
    UrgentNoticeBanner *urgentBanner() const { return m_urgentBanner; }
    QWidget *subscribeCard() const { return m_subscribeCard; }
    QWidget *noSubscribeCard() const { return m_noSubscribeCard; }
    QWidget *trafficCard() const { return m_trafficCard; }
    QWidget *checkInRow() const { return m_checkInRow; }
    QToolButton *bell() const { return m_bell; }
    bool bellDot() const { return m_unread > 0; }
    // The texts of the visible cards, for checks.
    QStringList visibleTexts() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void rebuildCards();
    void applyMargins();

    Container *m_container;
    QWidget *m_spinner;
    QWidget *m_content;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QToolButton *m_bell;
    QWidget *m_refreshIndicator;
    UrgentNoticeBanner *m_urgentBanner;
    TunnelCard *m_tunnelCard;
    QWidget *m_subscribeCard = nullptr;
    QWidget *m_noSubscribeCard = nullptr;
    QWidget *m_trafficCard = nullptr;
    QWidget *m_checkInRow = nullptr;
    QWidget *m_cardsHost;
    int m_unread = 0;
    bool m_refreshing = false;
};
