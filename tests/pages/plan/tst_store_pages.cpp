// The store tab, the plan detail, the payment-method sheet and the checkout
// page over the stand-in panel: what they show for the shop's plans and for
// empty or unpriced ones, pending-order banners, coupons (valid, expired,
// for another plan, worth more than the price), buying once however often
// the button is pressed, the EPay channel choice reaching the panel, and the
// checkout's three steps.

#include "pages/checkout/checkout_page.h"
#include "pages/home/home_format.h"
#include "pages/home/home_page.h"
#include "pages/plan/pay_method_sheet.h"
#include "pages/plan/plan_detail_page.h"
#include "pages/plan/plan_page.h"
#include "pages/shared/epay_channel_dialog.h"
#include "pages/store_fixture.h"
#include "providers/content_providers.h"
#include "support/drain_events.h"
#include "widgets/busy_button.h"

#include <QLineEdit>
#include <QScopeGuard>

namespace {

// One wait limit, taken from the fixture, for every polling helper and QTRY macro below.
constexpr int kWaitMs = StoreFixture::kWaitMs;
const qint64 GiB = qint64(1) << 30;

// Builds a shop reply in the panel's shape: ret 1 and a shops object. Its keys give the plan
// order, its desc is empty, and its data maps each key to that plan's items.
Json shopWith(const Json &keys, const Json &data)
{
    Json shops = Json::object();
    shops["keys"] = keys;
    shops["desc"] = Json::array();
    shops["data"] = data;
    Json body = Json::object();
    body["ret"] = 1;
    body["shops"] = shops;
    return body;
}

} // namespace

class TestStorePages : public QObject {
    Q_OBJECT
private:
    // One fixture serves every test: it is started once in initTestCase and reset in init before
    // each test.
    StoreFixture m_f;

    // Creates a new store tab and sets it as the stack's root under the name "store".
    PlanPage *storeTab()
    {
        auto *page = new PlanPage(nullptr, m_f.container.get());
        m_f.stack->setRoot(QStringLiteral("store"), page);
        return page;
    }
    // Waits until the tab has cards, then clicks the first card whose texts include the cleaned
    // plan name and returns the detail page once it is visible. It returns nullptr if no cards
    // arrive in time, no card matches, or no detail page appears; callers turn that into a QVERIFY
    // failure.
    _PlanDetailPage *openDetail(PlanPage *page, const QString &cleanName)
    {
        if (!QTest::qWaitFor([&] { return !page->cards().isEmpty(); }, kWaitMs))
            return nullptr;
        for (_PlanCard *card : page->cards())
            if (card->texts().contains(cleanName)) {
                StoreFixture::click(card);
                return StoreFixture::waitVisible<_PlanDetailPage>();
            }
        return nullptr;
    }
    // Finds the detail's card for one period, or nullptr when that period is not offered.
    _PeriodCard *periodCard(_PlanDetailPage *detail, SubscriptionPeriod p)
    {
        for (_PeriodCard *c : detail->periodCards())
            if (c->period() == p)
                return c;
        return nullptr;
    }
    // A method row matches when any of its labels reads exactly the method name.
    QPushButton *methodRow(_PayMethodSheet *sheet, const QString &name)
    {
        for (QPushButton *row : sheet->methodRows())
            for (QLabel *l : row->findChildren<QLabel *>())
                if (l->text() == name)
                    return row;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // QVERIFY fails the whole test case when the fixture cannot start.
        QVERIFY(m_f.start());
    }
    void init() { m_f.reset(); }
    void cleanup() { m_f.window.reset(); }

    // The shop's plans in their key order, priced by their first priced
    // period, the pending order above them; an unpriced plan reads 面议.
    void storeTabShowsThePlans()
    {
        PlanPage *page = storeTab();
        // Both the four cards and the pending orders must have arrived before any text is read.
        QTRY_VERIFY_WITH_TIMEOUT(page->cards().size() == 4 && page->pendingOrders(), kWaitMs);
        QStringList names;
        for (_PlanCard *c : page->cards())
            names << c->texts().at(1);
        QCOMPARE(names, (QStringList{"基础套餐", "高级套餐", "旗舰套餐", "流量包"}));
        // The basic plan's first priced period is monthly, so its card shows the monthly price
        // with the /月付 suffix.
        const QStringList basic = page->cards().first()->texts();
        QVERIFY(basic.contains(QStringLiteral("¥15.00")));
        QVERIFY(basic.contains(QStringLiteral("/月付")));
        QVERIFY(basic.contains(QStringLiteral("100 GB/月")));
        QVERIFY(basic.contains(QStringLiteral("3 设备")));
        QVERIFY(page->cards().at(2)->texts().contains(QStringLiteral("不限设备")));
        QCOMPARE(page->banners().size(), 1);
        QVERIFY(page->visibleTexts().contains(QStringLiteral("您有 1 个待支付订单")));
        QVERIFY(page->visibleTexts().contains(QStringLiteral("套餐 · 一次性 · ¥59.90")));

        // An empty shop: the line instead of cards, the banner stays.
        m_f.panel.service->route("GET", QStringLiteral("/api/v1/shop"), [](StandinPanelRequest &) {
            return StandinPanelReply::ok(shopWith(Json::array(), Json::object()));
        });
        StoreFixture::click(page->refreshButton());
        // Also waiting for refreshing to end keeps the empty state from being read in the middle
        // of a reload.
        QTRY_VERIFY_WITH_TIMEOUT(page->cards().isEmpty() && !page->refreshing(), kWaitMs);
        QVERIFY(page->visibleTexts().contains(QStringLiteral("暂无可用套餐")));
        QCOMPARE(page->banners().size(), 1);

        // A shop that cannot be read: the error view; "重试" loads again.
        m_f.panel.service->setPanelFault(StandinService::PanelFault::Http500);
        StoreFixture::click(page->refreshButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->showsError(), kWaitMs);
        QVERIFY(page->visibleTexts().contains(QStringLiteral("加载失败")));
        // Both the fault and the empty-shop route are cleared before the retry, so the retry gets
        // the default shop and its four plans.
        m_f.panel.service->setPanelFault(StandinService::PanelFault::None);
        m_f.panel.service->resetRoutes();
        StoreFixture::click(page->retryButton());
        QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), 4, kWaitMs);
    }

    // A plan without a priced period: 面议 on the card, "--" and no buying.
    void planWithoutPrices()
    {
        // The only item is a three-year one, which is not sold as a period, so the plan ends up
        // with no priced period.
        m_f.panel.service->route("GET", QStringLiteral("/api/v1/shop"), [](StandinPanelRequest &) {
            Json items = Json::array({Json{{"id", 90}, {"name", "三年"}, {"price", "299"}, {"status", 1}}});
            return StandinPanelReply::ok(
                shopWith(Json::array({"🪐 长期套餐"}), Json{{"🪐 长期套餐", items}}));
        });
        PlanPage *page = storeTab();
        _PlanDetailPage *detail = openDetail(page, QStringLiteral("长期套餐"));
        QVERIFY(detail);
        QVERIFY(page->cards().first()->texts().contains(QStringLiteral("面议")));
        QVERIFY(detail->periodCards().isEmpty());
        // Without a selectable period the amount due reads "--" and the buy button stays disabled.
        QCOMPARE(detail->dueText(), QStringLiteral("--"));
        QVERIFY(!detail->buyButton()->isEnabled());
    }

    // Periods with their savings, badges and per-month lines.
    void planDetailPeriods()
    {
        PlanPage *page = storeTab();
        _PlanDetailPage *detail = openDetail(page, QStringLiteral("高级套餐"));
        QVERIFY(detail);
        // The detail starts on the first priced period, monthly here at ¥25.00; selecting yearly
        // switches the amount due to the yearly price.
        QCOMPARE(detail->periodCards().size(), 5); // the three-year item is not sold
        QCOMPARE(detail->selectedPeriod(), std::optional(SubscriptionPeriod::monthly));
        QCOMPARE(detail->dueText(), QStringLiteral("¥25.00"));
        // The largest saving gets the 最省 badge and the recommended period gets 推荐; monthly is the
        // baseline and has no per-month line.
        QCOMPARE(periodCard(detail, SubscriptionPeriod::twoYearly)->badgeText(), QStringLiteral("最省"));
        QCOMPARE(periodCard(detail, SubscriptionPeriod::yearly)->badgeText(), QStringLiteral("推荐"));
        QCOMPARE(periodCard(detail, SubscriptionPeriod::quarterly)->perMonthText(), QStringLiteral("¥22.83/月  省9%"));
        QCOMPARE(periodCard(detail, SubscriptionPeriod::monthly)->perMonthText(), QString());
        StoreFixture::click(periodCard(detail, SubscriptionPeriod::yearly));
        QCOMPARE(detail->selectedPeriod(), std::optional(SubscriptionPeriod::yearly));
        QCOMPARE(detail->dueText(), QStringLiteral("¥239.00"));
        QVERIFY(detail->headerTexts().contains(QStringLiteral("每月 500 GB/月")));
        QVERIFY(detail->headerTexts().contains(QStringLiteral("最多 5 设备")));
        QCOMPARE(detail->featureTexts().first(), QStringLiteral("500GB 月流量"));
    }

    // Coupons: the panel's word decides; a refused one leaves the last good
    // one applied; one worth more than the price makes the amount ¥0.00.
    void coupons_data()
    {
        // struck is the crossed-out original price and line is the savings note. Both are empty
        // when the panel refuses the code, and due then stays at the full price.
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("struck");
        QTest::addColumn<QString>("line");
        QTest::newRow("valid") << "基础套餐"
                               << "WELCOME10"
                               << "优惠码有效"
                               << "¥5.00"
                               << "¥15.00"
                               << "已应用优惠码：节省 ¥10.00";
        // Blanks around the code do not stop the panel from accepting it.
        QTest::newRow("blanks around") << "基础套餐"
                                       << "  SPRING7.5 "
                                       << "优惠码有效"
                                       << "¥7.50"
                                       << "¥15.00"
                                       << "已应用优惠码：节省 ¥7.50";
        // WELCOME10 is worth ¥10.00 against a ¥9.90 plan. The amount due stops at ¥0.00, while the
        // savings line still names the full ¥10.00.
        QTest::newRow("worth more than the price") << "流量包"
                                                   << "WELCOME10"
                                                   << "优惠码有效"
                                                   << "¥0.00"
                                                   << "¥9.90"
                                                   << "已应用优惠码：节省 ¥10.00";
        QTest::newRow("expired") << "基础套餐"
                                 << "OLD5"
                                 << "优惠码已过期"
                                 << "¥15.00"
                                 << ""
                                 << "";
        QTest::newRow("for another plan") << "基础套餐"
                                          << "PRO20"
                                          << "该优惠码不适用于此套餐"
                                          << "¥15.00"
                                          << ""
                                          << "";
        QTest::newRow("unknown") << "基础套餐"
                                 << "NOPE"
                                 << "优惠码无效或已过期"
                                 << "¥15.00"
                                 << ""
                                 << "";
    }
    void coupons()
    {
        QFETCH(QString, plan);
        QFETCH(QString, code);
        QFETCH(QString, snack);
        QFETCH(QString, due);
        QFETCH(QString, struck);
        QFETCH(QString, line);
        _PlanDetailPage *detail = openDetail(storeTab(), plan);
        QVERIFY(detail);
        detail->couponField()->setText(code);
        StoreFixture::click(detail->verifyButton());
        QVERIFY(m_f.snackShows(snack));
        QCOMPARE(detail->dueText(), due);
        QCOMPARE(detail->struckText(), struck);
        QCOMPARE(detail->couponLine(), line);
    }

    // Buying: one order however fast the button is pressed; the balance pays
    // the amount shown; the sheet and the page close, the account reloads.
    void buyWithCouponFromTheBalance()
    {
        PlanPage *page = storeTab();
        _PlanDetailPage *detail = openDetail(page, QStringLiteral("基础套餐"));
        QVERIFY(detail);
        // The guard turns null once the detail page is deleted, which is how the test sees it
        // close.
        QPointer<_PlanDetailPage> guard(detail);
        detail->couponField()->setText(QStringLiteral("WELCOME10"));
        StoreFixture::click(detail->verifyButton());
        QTRY_VERIFY_WITH_TIMEOUT(detail->appliedCoupon(), kWaitMs);
        // Two presses in a row must still open only one method sheet; counting the visible sheets
        // over all widgets, once the events have drained, proves it.
        StoreFixture::click(detail->buyButton());
        StoreFixture::click(detail->buyButton());
        _PayMethodSheet *sheet = StoreFixture::waitVisible<_PayMethodSheet>();
        QVERIFY(sheet);
        drainEvents();
        int sheets = 0;
        for (QWidget *w : QApplication::allWidgets())
            sheets += qobject_cast<_PayMethodSheet *>(w) && w->isVisible() ? 1 : 0;
        QCOMPARE(sheets, 1);
        // The sheet shows the couponed amount: ¥15.00 less ¥10.00.
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("amountDue"))->text(), QStringLiteral("应付 ¥5.00"));
        const qint64 before = m_f.money();
        StoreFixture::click(methodRow(sheet, QStringLiteral("余额支付")));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWaitMs);
        // Balances are compared in fen, so paying ¥5.00 leaves 500 fewer.
        QCOMPARE(m_f.money(), before - 500);
        QTRY_VERIFY_WITH_TIMEOUT(!StoreFixture::visible<_PayMethodSheet>(), kWaitMs);
    }

    // "立即购买" pressed while a coupon is still being checked: the buy waits
    // for the answer, and the order, the amount the sheet shows and the
    // price the panel charges then all carry the coupon.
    void buyWaitsForTheCouponCheck()
    {
        // A balance of 100 yuan, which m_f.money() reports as 10000 fen below.
        m_f.account()->money = QStringLiteral("100");
        _PlanDetailPage *detail = openDetail(storeTab(), QStringLiteral("基础套餐"));
        QVERIFY(detail);
        QPointer<_PlanDetailPage> guard(detail);
        // Holding these requests keeps the coupon check and the payment-method config unanswered
        // until open() is called, so the buy can be pressed in between.
        const auto coupon = m_f.panel.service->hold(QStringLiteral("/api/v1/coupon"));
        const auto methods = m_f.panel.service->hold(QStringLiteral("/api/v1/getconfig"));
        detail->couponField()->setText(QStringLiteral("WELCOME10"));
        StoreFixture::click(detail->verifyButton());
        // The test goes on only once the coupon request is actually held, so the buy press falls
        // inside the check.
        QTRY_VERIFY_WITH_TIMEOUT(coupon->held() >= 1, kWaitMs);
        StoreFixture::click(detail->buyButton());
        // The buy button turns busy and waits rather than buying at the full price.
        QVERIFY(detail->buyButton()->isBusy());
        coupon->open();
        QTRY_VERIFY_WITH_TIMEOUT(detail->appliedCoupon(), kWaitMs);
        methods->open();
        // After both answers the button must be idle and enabled again before the outcome is read.
        QTRY_VERIFY_WITH_TIMEOUT(!detail->buyButton()->isBusy() && detail->buyButton()->isEnabled(), kWaitMs);
        // Either the waiting press opened the sheet, or it bought nothing and a second press does;
        // either way, the single payment checked below carries the coupon.
        if (!StoreFixture::visible<_PayMethodSheet>())
            StoreFixture::click(detail->buyButton()); // the press during the check bought nothing
        _PayMethodSheet *sheet = StoreFixture::waitVisible<_PayMethodSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("amountDue"))->text(), QStringLiteral("应付 ¥5.00"));
        StoreFixture::click(methodRow(sheet, QStringLiteral("余额支付")));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWaitMs);
        // The wallet request carries the shop id, the coupon code and the price in yuan after the
        // coupon: 15 less 10 gives 5.
        QCOMPARE(QString::fromUtf8(dumpJson(m_f.panel.service->lastBody(QStringLiteral("/api/v1/bob/payment/wallet")))),
                 QStringLiteral(R"({"shopid":11,"shopcoupon":"WELCOME10","price":5})"));
        QCOMPARE(m_f.money(), qint64(10000 - 500));
    }

    // The same on the checkout page's "下一步".
    void checkoutWaitsForTheCouponCheck()
    {
        m_f.account()->money = QStringLiteral("100");
        runTask(m_f.container->future(plansProvider));
        const QList<Plan> plans = m_f.container->read(plansProvider).value();
        // PRO20 applies to plan 21. The plan list is read from the provider after its load task
        // has been run to completion.
        const Plan pro = *std::find_if(plans.begin(), plans.end(), [](const Plan &p) { return p.id == 21; });
        auto *page = new CheckoutPage(pro, SubscriptionPeriod::monthly, m_f.container.get());
        m_f.stack->setRoot(QStringLiteral("checkout"), page);
        const auto coupon = m_f.panel.service->hold(QStringLiteral("/api/v1/coupon"));
        const auto methods = m_f.panel.service->hold(QStringLiteral("/api/v1/getconfig"));
        page->couponField()->setText(QStringLiteral("PRO20"));
        StoreFixture::click(page->verifyButton());
        QTRY_VERIFY_WITH_TIMEOUT(coupon->held() >= 1, kWaitMs);
        StoreFixture::click(page->nextButton());
        QVERIFY(page->nextButton()->isBusy());
        coupon->open();
        QTRY_VERIFY_WITH_TIMEOUT(page->appliedCoupon(), kWaitMs);
        methods->open();
        // The page may have moved on to the payment step by itself, or be back on confirm with
        // "下一步" enabled.
        QTRY_VERIFY_WITH_TIMEOUT(page->step() == CheckoutPage::_Step::payment ||
                                     (page->nextButton() && page->nextButton()->isEnabled()),
                                 kWaitMs);
        // If the page is still on confirm, the press during the check placed no order, so it is
        // pressed once more.
        if (page->step() == CheckoutPage::_Step::confirm)
            StoreFixture::click(page->nextButton()); // the press during the check placed nothing
        QTRY_COMPARE_WITH_TIMEOUT(page->step(), CheckoutPage::_Step::payment, kWaitMs);
        QVERIFY(page->visibleTexts().contains(QStringLiteral("应付：¥5.00")));
        StoreFixture::click(page->methodCards().first()); // 余额支付
        QTRY_COMPARE_WITH_TIMEOUT(page->step(), CheckoutPage::_Step::result, kWaitMs);
        // Plan 21's ¥25.00 less PRO20's ¥20.00 leaves a price of 5.
        QCOMPARE(QString::fromUtf8(dumpJson(m_f.panel.service->lastBody(QStringLiteral("/api/v1/bob/payment/wallet")))),
                 QStringLiteral(R"({"shopid":21,"shopcoupon":"PRO20","price":5})"));
        QCOMPARE(m_f.money(), qint64(10000 - 500));
    }

    // After the payment page the sheet stays busy until the panel's records
    // decide; an order left unpaid, or records that cannot be read, close it
    // (and the detail) instead of offering the same trade again.
    void sheetBusyUntilTheOutcomeIsKnown_data()
    {
        // When ordersReadable is false, the order list answers with a failure, which gives the
        // second snack text.
        QTest::addColumn<bool>("ordersReadable");
        QTest::addColumn<QString>("snack");
        QTest::newRow("order left unpaid") << true << "支付未完成，可稍后在订单页查看";
        QTest::newRow("orders unreadable") << false << "支付结果暂时无法确认，请稍后在订单页查看";
    }
    void sheetBusyUntilTheOutcomeIsKnown()
    {
        QFETCH(bool, ordersReadable);
        QFETCH(QString, snack);
        _PlanDetailPage *detail = openDetail(storeTab(), QStringLiteral("高级套餐"));
        QVERIFY(detail);
        QPointer<_PlanDetailPage> guard(detail);
        StoreFixture::click(detail->buyButton());
        _PayMethodSheet *sheet = StoreFixture::waitVisible<_PayMethodSheet>();
        QVERIFY(sheet);
        QPointer<_PayMethodSheet> sheetGuard(sheet);
        StoreFixture::click(methodRow(sheet, QStringLiteral("支付宝")));
        // Alipay goes through the EPay channel dialog before any payment page opens.
        QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("alipay")));
        _WindowsPaymentSheet *page = StoreFixture::waitPaymentPage();
        QVERIFY(page);
        // The sheet stays busy while the payment page is open.
        QVERIFY(sheet->busy());
        // Holding the order request keeps the outcome undecided after the page closes, so the busy
        // state can be checked in between.
        const auto orders = m_f.panel.service->hold(QStringLiteral("/api/v1/order"));
        // When orders are unreadable, the order list answers with a failure instead of the panel's
        // records.
        if (!ordersReadable)
            m_f.panel.service->route("GET", QStringLiteral("/api/v1/order"), [](StandinPanelRequest &) {
                return StandinPanelReply::fail(QStringLiteral("服务器繁忙"));
            });
        StoreFixture::click(page->closeButton());
        QTRY_VERIFY_WITH_TIMEOUT(orders->held() >= 1, kWaitMs);
        QVERIFY(sheet->busy());
        // While the outcome is being read the sheet offers no method rows, so the same trade
        // cannot be started again.
        QVERIFY(sheet->methodRows().isEmpty());
        orders->open();
        QVERIFY(m_f.snackShows(snack));
        // Either outcome closes both the sheet and the detail page.
        QTRY_VERIFY_WITH_TIMEOUT(!guard && !sheetGuard, kWaitMs);
    }

    // The checkout page offers no method while the payment page is open or
    // its outcome is being read.
    void checkoutBusyUntilTheOutcomeIsKnown()
    {
        runTask(m_f.container->future(plansProvider));
        auto *page = new CheckoutPage(m_f.container->read(plansProvider).value().first(), SubscriptionPeriod::monthly,
                                      m_f.container.get());
        QPointer<CheckoutPage> guard(page);
        // A plain widget becomes the root, and the checkout is pushed above it rather than set as
        // the root.
        m_f.stack->setRoot(QStringLiteral("home"), new QWidget);
        m_f.stack->push(page);
        StoreFixture::click(page->nextButton());
        QTRY_COMPARE_WITH_TIMEOUT(page->step(), CheckoutPage::_Step::payment, kWaitMs);
        // Index 1 is an EPay method, which opens the channel dialog; index 0 is the balance.
        StoreFixture::click(page->methodCards().at(1));
        QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("alipay")));
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        // While the payment page is open the checkout shows no method cards.
        QVERIFY(page->methodCards().isEmpty());
        const auto orders = m_f.panel.service->hold(QStringLiteral("/api/v1/order"));
        m_f.panel.service->route("GET", QStringLiteral("/api/v1/order"), [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("服务器繁忙"));
        });
        StoreFixture::click(sheet->closeButton());
        QTRY_VERIFY_WITH_TIMEOUT(orders->held() >= 1, kWaitMs);
        QVERIFY(page->methodCards().isEmpty());
        orders->open();
        QVERIFY(m_f.snackShows(QStringLiteral("支付结果暂时无法确认，请稍后在订单页查看")));
        // The page counts as closed once it is deleted or no longer visible.
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), kWaitMs);
    }

    // A first purchase shows on the home card at once: the account figures
    // after a payment are the panel's, not those of the sign-in reply.
    void firstPurchaseShowsOnTheHomeCard()
    {
        StandinAccount *fresh = m_f.panel.service->account(QStringLiteral("fresh@orvex.test"));
        // The account is copied and written back when the test ends, so the balance change and the
        // purchase do not carry into later tests.
        const StandinAccount seeded = *fresh;
        const auto restore = qScopeGuard([fresh, seeded] { *fresh = seeded; });
        fresh->money = QStringLiteral("100");
        auto notifier = m_f.container->notifier(authNotifierProvider);
        // Logging out and then in as this account must first show the no-subscription card on the
        // home page.
        runTask(notifier->logout());
        runTask(notifier->login(fresh->email, fresh->password));
        auto *home = new HomePage(nullptr, m_f.container.get());
        m_f.stack->setRoot(QStringLiteral("home"), home);
        QTRY_VERIFY_WITH_TIMEOUT(home->noSubscribeCard() && !home->subscribeCard(), kWaitMs);

        auto *store = new PlanPage(nullptr, m_f.container.get());
        m_f.stack->push(store);
        _PlanDetailPage *detail = openDetail(store, QStringLiteral("基础套餐"));
        QVERIFY(detail);
        QPointer<_PlanDetailPage> guard(detail);
        StoreFixture::click(detail->buyButton());
        _PayMethodSheet *sheet = StoreFixture::waitVisible<_PayMethodSheet>();
        QVERIFY(sheet);
        StoreFixture::click(methodRow(sheet, QStringLiteral("余额支付")));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWaitMs);
        m_f.stack->pop();

        QTRY_VERIFY_WITH_TIMEOUT(home->subscribeCard() && !home->noSubscribeCard(), kWaitMs);
        // The expected expiry line is built with HomeFormat::expiry from the class expiry that the
        // panel's account record holds after the purchase.
        const qint64 expires =
            QDateTime::fromString(fresh->classExpire, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch();
        QCOMPARE(home->subscribeCard()->findChild<QLabel *>(QStringLiteral("expiryLine"))->text(),
                 HomeFormat::expiry(expires, QDateTime::currentDateTime()).text);
        QVERIFY(home->trafficCard());
    }

    // EPay: the channel dialog comes first; cancelling sends nothing; the
    // channel chosen is the one the panel gets ("wxpay" is its "wechat").
    void epayChannelReachesThePanel()
    {
        QStringList types;
        m_f.panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"),
                                 [&types](StandinPanelRequest &r) {
                                     types << QString::fromStdString(r.body.value("type", std::string()));
                                     return StandinPanelReply::fail(QStringLiteral("该支付方式暂不可用"));
                                 });
        _PlanDetailPage *detail = openDetail(storeTab(), QStringLiteral("高级套餐"));
        QVERIFY(detail);
        StoreFixture::click(detail->buyButton());
        _PayMethodSheet *sheet = StoreFixture::waitVisible<_PayMethodSheet>();
        QVERIFY(sheet);
        StoreFixture::click(methodRow(sheet, QStringLiteral("支付宝")));
        QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("支付宝 — 选择通道"));
        // Cancelling the channel dialog sends no purchase request and leaves the sheet idle.
        StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("cancel")));
        drainEvents();
        QVERIFY(types.isEmpty());
        QVERIFY(!sheet->busy());

        StoreFixture::click(methodRow(sheet, QStringLiteral("支付宝")));
        dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("wxpay")));
        QDialog *failed = StoreFixture::waitDialog(QStringLiteral("storeAlert"));
        QVERIFY(failed);
        QCOMPARE(failed->windowTitle(), QStringLiteral("支付失败"));
        QCOMPARE(failed->findChild<QLabel *>(QStringLiteral("alertText"))->text(),
                 QStringLiteral("该支付方式暂不可用"));
        // The wxpay button reaches the panel as type "wechat".
        QCOMPARE(types, QStringList{"wechat"});
        // The alert's first button dismisses it.
        StoreFixture::click(failed->findChild<QPushButton *>(QStringLiteral("alertButton0")));
        // The sheet stays for another try.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy() && sheet->isVisible(), kWaitMs);
        QCOMPARE(sheet->methodRows().size(), 3);
    }

    // The channel dialog's answers, and the method id each channel is paid
    // with (the id names the channel in the purchase request).
    void channelDialog_data()
    {
        // answer is the channel the dialog yields, empty for cancel. methodId is compared only
        // when a channel was picked, so the -1 is never checked.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer"); // "" for none
        QTest::addColumn<int>("methodId");
        QTest::newRow("支付宝") << "alipay"
                                << "alipay" << 1;
        QTest::newRow("微信支付") << "wxpay"
                                  << "wxpay" << 2;
        QTest::newRow("取消") << "cancel"
                              << "" << -1;
    }
    void channelDialog()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(int, methodId);
        bool done = false;
        std::optional<QString> got;
        // The coroutine runs at once up to the dialog's await and sets done only after the dialog
        // answers. got and done are locals, and the test waits on done before leaving, so the
        // pointers stay valid while the coroutine uses them.
        [](QWidget *from, bool *d, std::optional<QString> *g) -> QCoro::Task<void> {
            *g = co_await EPayChannelDialog::_pickEPayChannel(from, QStringLiteral("微信支付"));
            *d = true;
        }(m_f.window.get(), &done, &got);
        QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        // The title is built from the method name passed in.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("微信支付 — 选择通道"));
        StoreFixture::click(dialog->findChild<QPushButton *>(button));
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QCOMPARE(got.value_or(QString()), answer);
        // Cancel yields nullopt, already checked above as the empty string.
        if (got)
            QCOMPARE(EPayChannelDialog::methodIdFor(*got), methodId);
    }

    // The pending banner pays that order (by its id), not a shop item.
    void pendingBannerPaysItsOrder()
    {
        m_f.account()->money = QStringLiteral("100");
        PlanPage *page = storeTab();
        QTRY_COMPARE_WITH_TIMEOUT(page->banners().size(), 1, kWaitMs);
        // The banner's pay button pays the pending ¥59.90 order rather than opening a shop item.
        StoreFixture::click(page->banners().first()->payButton());
        _PayMethodSheet *sheet = StoreFixture::waitVisible<_PayMethodSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("amountDue"))->text(), QStringLiteral("应付 ¥59.90"));
        StoreFixture::click(methodRow(sheet, QStringLiteral("余额支付")));
        // Success is no banner while the pending orders are loaded.
        QTRY_VERIFY_WITH_TIMEOUT(page->banners().isEmpty() && page->pendingOrders(), kWaitMs);
        // 5990 fen is the banner's ¥59.90.
        QCOMPARE(m_f.money(), qint64(10000 - 5990));
    }

    // The home card's renewal: confirm with a coupon, pay, see the result.
    void checkoutSteps()
    {
        runTask(m_f.container->future(plansProvider));
        const QList<Plan> plans = m_f.container->read(plansProvider).value();
        const Plan pro = *std::find_if(plans.begin(), plans.end(), [](const Plan &p) { return p.id == 21; });
        m_f.account()->money = QStringLiteral("100");
        auto *page = new CheckoutPage(pro, SubscriptionPeriod::monthly, m_f.container.get());
        m_f.stack->setRoot(QStringLiteral("checkout"), page);
        QCOMPARE(page->title(), QStringLiteral("确认订单"));
        // The confirm step lists the period with its original price and the plan's traffic in GB.
        QVERIFY(page->visibleTexts().contains(QStringLiteral("月付  原价 ¥25.00")));
        QVERIFY(page->visibleTexts().contains(QStringLiteral("流量：500 GB")));
        page->couponField()->setText(QStringLiteral("PRO20"));
        StoreFixture::click(page->verifyButton());
        QTRY_VERIFY_WITH_TIMEOUT(page->appliedCoupon(), kWaitMs);
        QVERIFY(page->visibleTexts().contains(QStringLiteral("优惠已应用：节省 ¥20.00")));
        QVERIFY(page->visibleTexts().contains(QStringLiteral("¥5.00")));
        StoreFixture::click(page->nextButton());
        QTRY_COMPARE_WITH_TIMEOUT(page->step(), CheckoutPage::_Step::payment, kWaitMs);
        QCOMPARE(page->title(), QStringLiteral("选择支付方式"));
        // The order number reads as the plan id and the period joined by a colon.
        QVERIFY(page->visibleTexts().contains(QStringLiteral("订单号：21:monthly")));
        QVERIFY(page->visibleTexts().contains(QStringLiteral("应付：¥5.00")));
        StoreFixture::click(page->methodCards().first()); // 余额支付
        QTRY_COMPARE_WITH_TIMEOUT(page->step(), CheckoutPage::_Step::result, kWaitMs);
        QVERIFY(page->visibleTexts().contains(QStringLiteral("支付成功！")));
        // Only the couponed ¥5.00 leaves the balance.
        QCOMPARE(m_f.money(), qint64(10000 - 500));
    }

    // A page payment closed before paying: the panel holds the order now,
    // so the page offers no second payment and closes.
    void checkoutPageClosedHalfWay()
    {
        runTask(m_f.container->future(plansProvider));
        const QList<Plan> plans = m_f.container->read(plansProvider).value();
        auto *page = new CheckoutPage(plans.first(), SubscriptionPeriod::monthly, m_f.container.get());
        QPointer<CheckoutPage> guard(page);
        m_f.stack->setRoot(QStringLiteral("home"), new QWidget);
        m_f.stack->push(page);
        StoreFixture::click(page->nextButton());
        QTRY_COMPARE_WITH_TIMEOUT(page->step(), CheckoutPage::_Step::payment, kWaitMs);
        // An EPay method again, through the channel dialog.
        StoreFixture::click(page->methodCards().at(1));
        QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("alipay")));
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        // Closing the payment page before paying shows the unfinished-payment snack and closes the
        // checkout.
        StoreFixture::click(sheet->closeButton());
        QVERIFY(m_f.snackShows(QStringLiteral("支付未完成，可稍后在订单页面查看")));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), kWaitMs);
        // The order created for the page payment stays pending in the panel.
        QCOMPARE(m_f.orders().first().status, int(OrderStatus::pending));
    }

    // A plan without traffic has no traffic line.
    void checkoutWithoutTraffic()
    {
        runTask(m_f.container->future(plansProvider));
        Plan plan = m_f.container->read(plansProvider).value().first();
        // A traffic figure of 0 must drop the traffic line from the confirm step.
        plan.transferEnable = 0;
        auto *page = new CheckoutPage(plan, SubscriptionPeriod::monthly, m_f.container.get());
        m_f.stack->setRoot(QStringLiteral("checkout"), page);
        // Joining all visible texts lets one contains check cover every label.
        QVERIFY(!page->visibleTexts().join(QLatin1Char('|')).contains(QStringLiteral("流量：")));
    }
};

// QTEST_MAIN creates a GUI application, which the pages, sheets and dialogs need.
QTEST_MAIN(TestStorePages)
#include "tst_store_pages.moc"
