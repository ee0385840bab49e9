// The store tab, a plan's detail with a coupon applied, the payment-method
// sheet, the cashier page in the payment sheet, and the checkout's result,
// over the in-process stand-in panel; the store tab also in the dark theme.

#include "pages/checkout/checkout_page.h"
#include "pages/plan/pay_method_sheet.h"
#include "pages/plan/plan_detail_page.h"
#include "pages/plan/plan_page.h"
#include "pages/store_fixture.h"
#include "providers/content_providers.h"
#include "screenshot_set.h"
#include "widgets/busy_button.h"
#include "widgets/theme.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

// Drives the store flow and saves a shot at each step: the plan list in light and dark, then, in
// light only, a plan's detail with a coupon, the payment-method sheet, an optional channel dialog
// and the payment web sheet, and finally a checkout page from confirm to result. StoreFixture
// supplies the window, stack and container and is reset before each pass. waitForScreen blocks on
// each condition up to its timeout before a shot is taken. rowNamed returns the first method row
// that contains a label whose text exactly matches the name, or null.
QPushButton *rowNamed(_PayMethodSheet *sheet, const QString &name)
{
    for (QPushButton *row : sheet->methodRows())
        for (QLabel *l : row->findChildren<QLabel *>())
            if (l->text() == name)
                return row;
    return nullptr;
}

} // namespace

static ScreenshotSet storeShots(QStringLiteral("store"), [](const QString &out) {
    StoreFixture f;
    // No shots are taken when the fixture fails to start.
    if (!f.start())
        return;
    // The dark pass stops after the store tab; only the light pass goes on to the detail and
    // payment shots.
    for (bool dark : {false, true}) {
        Theme::apply(dark ? ThemeMode::dark : ThemeMode::light);
        f.reset();
        f.window->setWindowTitle(QStringLiteral("Velmora"));
        auto *page = new PlanPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("store"), page);
        // Waits up to 10 s until plan cards exist and pendingOrders() is true, so the tab is shot
        // fully loaded.
        waitForScreen([&] { return !page->cards().isEmpty() && page->pendingOrders(); }, 10000);
        saveShot(*f.window, out, dark ? QStringLiteral("store_tab_dark") : QStringLiteral("store_tab"));
        if (dark)
            break;

        // Opens the second card (index 1), so at least two plans must be listed.
        page->openPlan(page->cards().at(1)->plan());
        _PlanDetailPage *detail = StoreFixture::waitVisible<_PlanDetailPage>();
        detail->couponField()->setText(QStringLiteral("PRO20"));
        StoreFixture::click(detail->verifyButton());
        waitForScreen([&] { return detail->appliedCoupon().has_value(); }, 10000);
        QTest::qWait(4500); // the notification goes
        saveShot(*f.window, out, QStringLiteral("plan_detail"));

        StoreFixture::click(detail->buyButton());
        _PayMethodSheet *sheet = StoreFixture::waitVisible<_PayMethodSheet>();
        saveShot(*f.window, out, QStringLiteral("payment_method_sheet"));
        StoreFixture::click(rowNamed(sheet, QStringLiteral("支付宝")));
        // The channel dialog and the payment page are both optional: when a wait returns null,
        // that shot is skipped and the flow goes on.
        if (QDialog *d = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"))) {
            saveShot(*d, out, QStringLiteral("epay_channel_dialog"));
            StoreFixture::click(d->findChild<QPushButton *>(QStringLiteral("alipay")));
        }
        if (_WindowsPaymentSheet *web = StoreFixture::waitPaymentPage()) {
            QTest::qWait(800);
            // The page itself is shown by the page helper: its picture goes into the shot.
            if (WebView *view = web->webView()) {
                // The spy is connected before requestPicture so the signal cannot be missed; the
                // wait gives up after 10 s, and the shot is saved either way.
                QSignalSpy arrived(view, &WebView::pictureArrived);
                view->requestPicture();
                arrived.wait(10000);
            }
            saveShot(*f.window, out, QStringLiteral("payment_web_sheet"));
            StoreFixture::click(web->closeButton());
        }
        // The same 4.5 s wait as after the coupon, before the next pass resets the fixture.
        QTest::qWait(4500);
    }
    Theme::apply(ThemeMode::light);

    // The renewal's checkout: confirm, then the result of a balance payment.
    f.reset(QStringLiteral("100"));
    // Waits for plansProvider to load, so the read on the next line returns the plan list.
    runTask(f.container->future(plansProvider));
    const QList<Plan> plans = f.container->read(plansProvider).value();
    // A monthly checkout for the second plan, built straight on the stack instead of being reached
    // through the store tab.
    auto *checkout = new CheckoutPage(plans.at(1), SubscriptionPeriod::monthly, f.container.get());
    f.stack->setRoot(QStringLiteral("checkout"), checkout);
    checkout->couponField()->setText(QStringLiteral("WELCOME10"));
    StoreFixture::click(checkout->verifyButton());
    waitForScreen([&] { return checkout->appliedCoupon().has_value(); }, 10000);
    QTest::qWait(4500);
    saveShot(*f.window, out, QStringLiteral("checkout_confirm"));
    StoreFixture::click(checkout->nextButton());
    // Clicking next moves the page to its payment step; the shot waits for that step, up to 10 s.
    waitForScreen([&] { return checkout->step() == CheckoutPage::_Step::payment; }, 10000);
    saveShot(*f.window, out, QStringLiteral("checkout_payment"));
    // Clicking the first method card is expected to move the page to its result step.
    StoreFixture::click(checkout->methodCards().first());
    waitForScreen([&] { return checkout->step() == CheckoutPage::_Step::result; }, 10000);
    saveShot(*f.window, out, QStringLiteral("checkout_result"));
});
