// The account pages of the profile menu over the in-process stand-in panel,
// light and dark: the orders page, a paid and a waiting order's receipt, the
// top-up page (preset, and a custom amount that cannot be paid) and the plan
// backpack before and after a switch.

#include "pages/backpack/backpack_page.h"
#include "pages/order/order_detail_page.h"
#include "pages/order/order_page.h"
#include "pages/store_fixture.h"
#include "pages/wallet/topup_page.h"
#include "screenshot_set.h"
#include "widgets/theme.h"

#include <QLineEdit>

static ScreenshotSet accountPageShots(QStringLiteral("account_pages"), [](const QString &out) {
    StoreFixture f;
    if (!f.start())
        return;
    for (bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("_dark") : QString();
        Theme::apply(dark ? ThemeMode::dark : ThemeMode::light);
        f.reset();
        f.window->setWindowTitle(QStringLiteral("Velmora"));

        auto *orders = new OrderPage(f.container.get());
        f.stack->setRoot(QStringLiteral("orders"), orders);
        waitForScreen([&] { return !orders->loading() && !orders->cards().isEmpty(); });
        saveShot(*f.window, out, QStringLiteral("orders") + suffix);
        orders->openReceipt(orders->cards().at(1)->order());
        saveShot(*f.window, out, QStringLiteral("order_receipt") + suffix);
        f.stack->pop();
        orders->openReceipt(orders->cards().at(0)->order());
        saveShot(*f.window, out, QStringLiteral("order_receipt_pending") + suffix);

        auto *topup = new TopupPage(f.container.get());
        f.stack->setRoot(QStringLiteral("topup"), topup);
        saveShot(*f.window, out, QStringLiteral("topup") + suffix);
        topup->chooseCustom();
        QTest::keyClicks(topup->customField(), QStringLiteral("0.5"));
        topup->chooseChannel(QStringLiteral("wechat"));
        saveShot(*f.window, out, QStringLiteral("topup_custom") + suffix);

        auto *backpack = new BackpackPage(f.container.get());
        f.stack->setRoot(QStringLiteral("backpack"), backpack);
        waitForScreen([&] { return !backpack->loading(); });
        saveShot(*f.window, out, QStringLiteral("backpack") + suffix);
        if (!dark) {
            // After a switch: the banner with the next-switch time.
            f.account()->backpack["can_switch"] = false;
            f.account()->backpack["next_switch"] = "2027-01-16 18:30:00";
            QCoro::connect(backpack->_load(), backpack, [] {});
            waitForScreen([&] { return !backpack->loading(); });
            saveShot(*f.window, out, QStringLiteral("backpack_switched"));
        }
    }
    Theme::apply(ThemeMode::light);
});
