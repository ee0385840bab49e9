// The primary actions in the app's one filled style, light and dark: the plan
// detail's "立即购买", the checkout's "下一步：选择支付方式" with the tonal "验证",
// its "完成", and the top-up's "确认充值" beside them.

#include "pages/checkout/checkout_page.h"
#include "pages/plan/plan_detail_page.h"
#include "pages/plan/plan_page.h"
#include "pages/store_fixture.h"
#include "pages/wallet/topup_page.h"
#include "providers/content_providers.h"
#include "screenshot_set.h"
#include "widgets/busy_button.h"
#include "widgets/theme.h"

// The "buttons" group runs once per theme. For each theme it resets the store, loads the plans,
// then shows the plan detail, the checkout through to its result step, and the top-up page.
static ScreenshotSet primaryButtonShots(QStringLiteral("buttons"), [](const QString &out) {
    StoreFixture f;
    if (!f.start())
        return;
    for (bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("_dark") : QString();
        Theme::apply(dark ? ThemeMode::dark : ThemeMode::light);
        f.reset(QStringLiteral("100"));
        f.window->setWindowTitle(QStringLiteral("Velmora"));
        // The plans future is run to completion first, so read(...).value() below finds the plans
        // loaded; plans.at(1) needs at least two of them.
        runTask(f.container->future(plansProvider));
        const QList<Plan> plans = f.container->read(plansProvider).value();

        f.stack->setRoot(QStringLiteral("plan"), new _PlanDetailPage(plans.at(1), f.container.get()));
        saveShot(*f.window, out, QStringLiteral("buttons_plan_detail") + suffix);

        auto *checkout = new CheckoutPage(plans.at(1), SubscriptionPeriod::monthly, f.container.get());
        f.stack->setRoot(QStringLiteral("checkout"), checkout);
        saveShot(*f.window, out, QStringLiteral("buttons_checkout_confirm") + suffix);
        // The next button moves the checkout to its payment step, and the first method card moves
        // it to the result step. Each wait allows up to 10000 ms.
        StoreFixture::click(checkout->nextButton());
        waitForScreen([&] { return checkout->step() == CheckoutPage::_Step::payment; }, 10000);
        StoreFixture::click(checkout->methodCards().first());
        waitForScreen([&] { return checkout->step() == CheckoutPage::_Step::result; }, 10000);
        saveShot(*f.window, out, QStringLiteral("buttons_checkout_result") + suffix);

        f.stack->setRoot(QStringLiteral("topup"), new TopupPage(f.container.get()));
        saveShot(*f.window, out, QStringLiteral("buttons_topup") + suffix);
        // Waiting 4500 ms lets the payment notification pass before the loop resets the store for
        // the dark theme.
        QTest::qWait(4500); // a notification of the payment goes
    }
    Theme::apply(ThemeMode::light);
});
