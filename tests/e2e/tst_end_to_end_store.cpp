// Buying as a user does, offscreen against the stand-in service program
// (see E2eClient): the store tab, a plan with the stand-in's coupon paid from
// the balance (which falls by exactly the discounted amount), another plan
// paid on the stand-in's cashier page in the payment sheet, and the home
// card's renewal through the checkout page. The web engine is loaded only
// when the first payment page opens.

#include "app/orvex_app.h"
#include "pages/checkout/checkout_page.h"
#include "pages/home/home_page.h"
#include "pages/main_shell.h"
#include "pages/plan/pay_method_sheet.h"
#include "pages/plan/plan_detail_page.h"
#include "pages/plan/plan_page.h"
#include "pages/router.h"
#include "pages/shared/payment_websheet.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/gui/web_view/web_view.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "support/run_task.h"
#include "widgets/busy_button.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

namespace {

// Drives the signed-in app's widgets through three purchases and checks each outcome against the
// panel itself. E2eClient starts the app and service and signs in, and m_e2e keeps them for every
// test function. Each step finds the next window with E2eClient::visible or dialogNamed, clicks
// it, and retries with QTRY macros for up to kWaitMs. QPointer guards notice pages and sheets that
// delete themselves after paying. panel() reads the balance and orders straight from the adapter,
// so what the screens show is compared with what the server recorded.
constexpr int kWaitMs = E2eClient::waitMs;

// Clicks at the centre of the widget's own rect, so the press lands inside it the way a user's
// click would.
void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Searches top-level widgets because the app's dialogs are separate windows. Only a visible
// QDialog with this object name matches, so a hidden one left over from an earlier step is
// skipped. Returns nullptr until one appears, which the QTRY loops retry on.
QDialog *dialogNamed(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    return nullptr;
}

// Finds a row by the text of one of its child labels, since the rows are matched by what they
// display. Returns the first row with an exactly equal label, or nullptr.
QPushButton *rowNamed(const QList<QPushButton *> &rows, const QString &name)
{
    for (QPushButton *row : rows)
        for (QLabel *l : row->findChildren<QLabel *>())
            if (l->text() == name)
                return row;
    return nullptr;
}

} // namespace

class TestEndToEndStore : public QObject {
    Q_OBJECT

private slots:
    // A failed setUp fails the whole case with E2eClient's error text.
    void initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }
    void buyPayAndRenew();

private:
    // Read from the app's own container, so these calls reach the same panel the screens use.
    std::shared_ptr<PanelAdapter> panel() { return m_e2e.app()->container().read(panelAdapterProvider); }
    // Blocks on the adapter's task through runTask and fetches a fresh value on every call.
    qint64 balance() { return runTask(panel()->getUserInfo()).balance; }
    // Pays the cashier page once it shows in the sheet.
    bool payOnCashierPage()
    {
        _WindowsPaymentSheet *sheet = nullptr;
        // First waits for a payment sheet to become visible at all.
        if (!QTest::qWaitFor([&] { return (sheet = E2eClient::visible<_WindowsPaymentSheet>()) != nullptr; }, kWaitMs))
            return false;
        // The sheet deletes itself after paying, so it is held in a QPointer, which turns null
        // rather than dangling.
        QPointer<_WindowsPaymentSheet> guard(sheet);
        // The script is sent only after the web view exists and has finished loading without
        // failure.
        if (!QTest::qWaitFor([&] { return guard && guard->webView() && !guard->loading() && !guard->failed(); },
                             kWaitMs))
            return false;
        // Presses the page's element with id pay, as a user would.
        guard->webView()->runJavaScript(QStringLiteral("document.getElementById('pay').click();"));
        // The return page closes the sheet by itself.
        return QTest::qWaitFor([&] { return !guard; }, kWaitMs);
    }

    E2eClient m_e2e;
};

void TestEndToEndStore::buyPayAndRenew()
{
    // start must succeed before signIn, and both must succeed before any screen is used.
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    // No web helper process exists before the first payment page opens.
    QCOMPARE(WebView::helperProcessId(), 0);

    MainShell *shell = m_e2e.app()->router()->mainShell();
    QVERIFY(shell);
    // Tab index 2 is the store, and the same index is used to fetch its widget.
    shell->selectTab(2);
    auto *store = qobject_cast<PlanPage *>(shell->tab(2));
    QVERIFY(store);
    // The plan cards load asynchronously; the test expects four.
    QTRY_COMPARE_WITH_TIMEOUT(store->cards().size(), 4, kWaitMs);

    // 基础套餐, monthly ¥15.00, with WELCOME10: ¥5.00 from the balance.
    const qint64 before = balance();
    store->openPlan(store->cards().at(0)->plan());
    _PlanDetailPage *detail = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((detail = E2eClient::visible<_PlanDetailPage>()) != nullptr, kWaitMs);
    // The detail page closes itself after a successful payment, so it is guarded for the wait at
    // 113.
    QPointer<_PlanDetailPage> detailGuard(detail);
    QTest::keyClicks(detail->couponField(), QStringLiteral("WELCOME10"));
    click(detail->verifyButton());
    // Coupon verification is asynchronous; the prices are only compared once a coupon is applied.
    QTRY_VERIFY_WITH_TIMEOUT(detail->appliedCoupon(), kWaitMs);
    QCOMPARE(detail->dueText(), QStringLiteral("¥5.00"));
    QCOMPARE(detail->struckText(), QStringLiteral("¥15.00"));
    click(detail->buyButton());
    _PayMethodSheet *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = E2eClient::visible<_PayMethodSheet>()) != nullptr, kWaitMs);
    // Paying from the balance needs no web page.
    click(rowNamed(sheet->methodRows(), QStringLiteral("余额支付")));
    QTRY_VERIFY_WITH_TIMEOUT(!detailGuard, kWaitMs);
    // Amounts are in cents. ¥15.00 discounted to ¥5.00 charges 500, so the balance falls by
    // exactly that.
    QCOMPARE(balance(), before - 500);
    // The helper is still not started, because the balance path opened no page.
    QCOMPARE(WebView::helperProcessId(), 0);

    // 高级套餐, quarterly ¥68.50, on the cashier page.
    store->openPlan(store->cards().at(1)->plan());
    QTRY_VERIFY_WITH_TIMEOUT((detail = E2eClient::visible<_PlanDetailPage>()) != nullptr, kWaitMs);
    // The same guard is reused for the second detail page.
    detailGuard = detail;
    // Clicks only the quarterly card; with no coupon the due amount is the full quarterly price.
    for (_PeriodCard *card : detail->periodCards())
        if (card->period() == SubscriptionPeriod::quarterly)
            click(card);
    QCOMPARE(detail->dueText(), QStringLiteral("¥68.50"));
    click(detail->buyButton());
    QTRY_VERIFY_WITH_TIMEOUT((sheet = E2eClient::visible<_PayMethodSheet>()) != nullptr, kWaitMs);
    click(rowNamed(sheet->methodRows(), QStringLiteral("支付宝")));
    QDialog *channel = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((channel = dialogNamed(QStringLiteral("epayChannelDialog"))) != nullptr, kWaitMs);
    // The channel dialog lists channels as buttons named by channel.
    click(channel->findChild<QPushButton *>(QStringLiteral("alipay")));
    QVERIFY(payOnCashierPage());
    QTRY_VERIFY_WITH_TIMEOUT(!detailGuard, kWaitMs);
    QCOMPARE(WebView::helperProcessId(), 0); // the page helper went with the sheet
    // The test expects the order just paid to come first.
    const QList<Order> orders = runTask(panel()->getOrders());
    QCOMPARE(orders.first().total, qint64(6850));
    QCOMPARE(orders.first().status, int(OrderStatus::paid));
    // Unchanged since the first purchase, so the ¥68.50 was not taken from the balance.
    QCOMPARE(balance(), before - 500); // the page paid it, not the balance

    // The home card's renewal: 高级套餐 monthly through the checkout page.
    shell->selectTab(0);
    auto *home = qobject_cast<HomePage *>(shell->tab(0));
    QVERIFY(home);
    QPushButton *renew = nullptr;
    // Both the subscription card and its renew button may appear late, so the wait covers both.
    QTRY_VERIFY_WITH_TIMEOUT(home->subscribeCard() && (renew = home->subscribeCard()->findChild<QPushButton *>(
                                                           QStringLiteral("renewButton"))),
                             kWaitMs);
    click(renew);
    CheckoutPage *checkout = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((checkout = E2eClient::visible<CheckoutPage>()) != nullptr, kWaitMs);
    QPointer<CheckoutPage> checkoutGuard(checkout);
    // The checkout lists the monthly plan at its ¥25.00 original price.
    QVERIFY(checkout->visibleTexts().contains(QStringLiteral("月付  原价 ¥25.00")));
    click(checkout->nextButton());
    // The next button moves the checkout from plan choice to the payment step.
    QTRY_COMPARE_WITH_TIMEOUT(checkout->step(), CheckoutPage::_Step::payment, kWaitMs);
    click(rowNamed(checkout->methodCards(), QStringLiteral("微信支付")));
    QTRY_VERIFY_WITH_TIMEOUT((channel = dialogNamed(QStringLiteral("epayChannelDialog"))) != nullptr, kWaitMs);
    click(channel->findChild<QPushButton *>(QStringLiteral("wxpay")));
    QVERIFY(payOnCashierPage());
    // Once the cashier sheet closes, the checkout advances to its result step.
    QTRY_COMPARE_WITH_TIMEOUT(checkout->step(), CheckoutPage::_Step::result, kWaitMs);
    QVERIFY(checkout->visibleTexts().contains(QStringLiteral("支付成功！")));
    click(checkout->doneButton());
    // Passes whether the checkout page was deleted or only hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!checkoutGuard || !checkoutGuard->isVisible(), kWaitMs);
    // 2500 is ¥25.00, the monthly price shown at 151.
    QCOMPARE(runTask(panel()->getOrders()).first().total, qint64(2500));
}

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestEndToEndStore)
#include "tst_end_to_end_store.moc"
