/*
 * Builds the screens the router and main shell ask for. A login page and four tabs (home, rules,
 * plan, profile) each get the container; any other tab index gets a page showing only a centred
 * title taken from the nav bar's tab list. The account pages and customer service open on the page
 * stack that holds a given widget.
 */
#include "pages/screen_slots.h"

#include "pages/backpack/backpack_page.h"
#include "pages/checkout/checkout_page.h"
#include "pages/customer_service/customer_service_page.h"
#include "pages/home/home_page.h"
#include "pages/login/login_page.h"
#include "pages/order/order_page.h"
#include "pages/plan/plan_page.h"
#include "pages/profile/profile_page.h"
#include "pages/rules/rules_page.h"
#include "pages/wallet/topup_page.h"
#include "widgets/frosted_nav_bar.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Placeholder for a tab with no page: a column holding one 22-pixel demi-bold centred label named
// "slotTitle".
QWidget *titledPage(const QString &title, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *col = new QVBoxLayout(page);
    auto *label = new PlainLabel(title, page);
    label->setObjectName(QStringLiteral("slotTitle"));
    QFont f = label->font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    return page;
}

} // namespace

QWidget *createLoginScreen(Container &container, QWidget *parent) { return new LoginPage(parent, &container); }

QWidget *createTabScreen(int index, Container &container, QWidget *parent)
{
    if (index == 0) {
        // The renewal of the home card buys through the checkout page.
        HomePage::setCheckoutOpener([&container](QWidget *from, Plan plan, SubscriptionPeriod period) {
            if (PageStack *stack = PageStack::of(from))
                stack->push(new CheckoutPage(std::move(plan), period, &container));
        });
        return new HomePage(parent, &container);
    }
    if (index == 1)
        return new RulesPage(parent, &container);
    if (index == 2)
        return new PlanPage(parent, &container);
    if (index == 3)
        return new ProfilePage(parent, &container);
    // QList::value gives a default tab for an index past the list, so such an index still gets a
    // page.
    return titledPage(_FrostedNavBar::tabs().value(index).label, parent);
}

void openAccountPage(QWidget *context, AccountPage page, Container &container)
{
    // A context outside any page stack opens nothing.
    PageStack *stack = PageStack::of(context);
    if (!stack)
        return;
    switch (page) {
    case AccountPage::backpack: stack->push(new BackpackPage(&container)); return;
    case AccountPage::topUp: stack->push(new TopupPage(&container)); return;
    case AccountPage::orders: stack->push(new OrderPage(&container)); return;
    }
}

void openCustomerService(QWidget *context, std::optional<UserInfo> userInfo, std::optional<SubscribeInfo> subscribeInfo,
                         std::optional<QString> planName)
{
    CustomerServicePage::open(context, std::move(userInfo), std::move(subscribeInfo), std::move(planName));
}
