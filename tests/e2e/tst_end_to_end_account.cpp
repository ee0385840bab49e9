// The account pages as a user reaches them from the "我的" tab, offscreen
// against the stand-in service program (see E2eClient): a top-up of 20 yuan
// paid on the cashier page raises the balance the profile shows by exactly
// 20.00; the order list shows the plan just bought and opens its receipt;
// a switch in the plan backpack changes the home tab's subscription card.

#include "app/orvex_app.h"
#include "pages/backpack/backpack_page.h"
#include "pages/home/home_page.h"
#include "pages/main_shell.h"
#include "pages/order/order_detail_page.h"
#include "pages/order/order_page.h"
#include "pages/profile/profile_figures.h"
#include "pages/profile/profile_menu.h"
#include "pages/profile/profile_page.h"
#include "pages/router.h"
#include "pages/shared/payment_websheet.h"
#include "pages/wallet/topup_page.h"
#include "panel/adapters/panel_adapter.h"
#include "platform/format/number_format.h"
#include "platform/gui/web_view/web_view.h"
#include "providers/base_providers.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "support/gui_body_texts.h"
#include "support/run_task.h"
#include "widgets/busy_button.h"
#include "widgets/page_stack.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

namespace {

constexpr int kWaitMs = E2eClient::waitMs;

// Returns the first visible top-level QDialog whose objectName matches, or nullptr when none is
// showing yet, so callers poll it inside a timed wait.
QDialog *dialogNamed(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    return nullptr;
}

// Uses isVisibleTo(w), so labels hidden inside w are skipped even while w itself is off screen;
// the order is that of findChildren.
QStringList labelTexts(const QWidget *w)
{
    QStringList out;
    for (const QLabel *l : w->findChildren<QLabel *>())
        if (l->isVisibleTo(w))
            out << l->text();
    return out;
}

} // namespace

class TestEndToEndAccount : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }
    void topUpOrdersAndBackpack();

private:
    MainShell *shell() const { return m_e2e.app()->router()->mainShell(); }
    // Reaches the panel API without the UI, so the test can buy a plan directly.
    std::shared_ptr<PanelAdapter> panel() { return m_e2e.app()->container().read(panelAdapterProvider); }
    // Returns nullptr when no ProfilePage with a built body shows within kWaitMs.
    ProfilePage *openProfile()
    {
        shell()->selectTab(3);
        ProfilePage *page = nullptr;
        if (!QTest::qWaitFor([&] { return (page = E2eClient::visible<ProfilePage>()) && page->body(); }, kWaitMs))
            return nullptr;
        return page;
    }
    // Taps the profile menu's row `title`.
    bool tapMenu(ProfilePage *page, const QString &title)
    {
        // Only the first tile with a matching title is tapped; it returns false when no tile
        // matches or the tile never scrolls into view.
        for (_MenuSection *s : page->body()->sections())
            for (_MenuTile *t : s->tiles())
                if (t->spec().title == title) {
                    page->body()->scrollArea()->ensureWidgetVisible(t);
                    // Waits until part of the tile is actually on screen, so the click reaches it
                    // as a user's would after scrolling.
                    if (!QTest::qWaitFor([t] { return !t->visibleRegion().isEmpty(); }, kWaitMs))
                        return false;
                    QTest::mouseClick(t, Qt::LeftButton);
                    return true;
                }
        return false;
    }
    // Leaves `page` as its back arrow does.
    static bool back(QWidget *page)
    {
        // Pops only when `page` is the top of its own stack; otherwise nothing changes and it
        // returns false.
        PageStack *stack = PageStack::of(page);
        return stack && stack->top() == page && stack->pop();
    }

    E2eClient m_e2e;
};

void TestEndToEndAccount::topUpOrdersAndBackpack()
{
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.dismissAnnouncement(), qPrintable(m_e2e.error()));
    ProfilePage *profile = openProfile();
    QVERIFY(profile);
    // Waits for a loaded, nonzero balance, so `before` is not an early placeholder value.
    QTRY_VERIFY_WITH_TIMEOUT(profile->body()->figures().balance > 0, kWaitMs);
    const qint64 before = profile->body()->figures().balance;

    // Top up the preset 20 yuan on the cashier page.
    QVERIFY(tapMenu(profile, QStringLiteral("充值余额")));
    TopupPage *topup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((topup = E2eClient::visible<TopupPage>()) != nullptr, kWaitMs);
    QPointer<TopupPage> topupGuard(topup);
    QCOMPARE(topup->submitButton()->text(), QStringLiteral("确认充值 ¥20.00"));
    QVERIFY(E2eClient::tap(topup->submitButton()));
    _WindowsPaymentSheet *sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = E2eClient::visible<_WindowsPaymentSheet>()) != nullptr, kWaitMs);
    QPointer<_WindowsPaymentSheet> sheetGuard(sheet);
    // The script below needs the loaded payment page and its 'pay' element, so the sheet must
    // exist, have a view, and have neither loading nor failure pending.
    QTRY_VERIFY_WITH_TIMEOUT(sheetGuard && sheetGuard->webView() && !sheetGuard->loading() && !sheetGuard->failed(),
                             kWaitMs);
    sheetGuard->webView()->runJavaScript(QStringLiteral("document.getElementById('pay').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(E2eClient::notification(), QStringLiteral("充值成功！余额已到账"), kWaitMs);
    // The top-up page closes itself after success; the QPointer turns null once the page is
    // deleted.
    QTRY_VERIFY_WITH_TIMEOUT(!topupGuard, kWaitMs);
    // Balance is counted in hundredths of a yuan: 20 yuan adds 2000, so 5000 becomes 7000. The
    // shown string comes from the same formatter the page uses.
    QTRY_COMPARE_WITH_TIMEOUT(profile->body()->figures().balance, before + 2000, kWaitMs);
    const QString shown = ProfileFormat::balanceStat(before + 2000).value;
    QTRY_VERIFY2_WITH_TIMEOUT(profile->body()->textsOf(QStringLiteral("statsRow")).contains(shown),
                              qPrintable(profile->body()->textsOf(QStringLiteral("statsRow")).join('|')), kWaitMs);

    // A plan bought from the balance (the store road shows the store's own
    // screens) is the first order of the list; its receipt opens from it.
    const QList<Plan> plans = runTask(panel()->getPlans());
    QVERIFY(!plans.isEmpty());
    CreateOrderParams params;
    params.planId = plans.first().id;
    params.period = SubscriptionPeriod::monthly;
    // runTask waits for each call to finish; the order just created is checked out at once, and
    // the test expects getOrders to list it first.
    runTask(panel()->checkout(runTask(panel()->createOrder(params)), 0));
    const Order bought = runTask(panel()->getOrders()).first();
    QCOMPARE(bought.status, int(OrderStatus::paid));

    QVERIFY(tapMenu(profile, QStringLiteral("我的订单")));
    OrderPage *orders = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((orders = E2eClient::visible<OrderPage>()) && !orders->loading(), kWaitMs);
    QVERIFY2(!orders->cards().isEmpty(), qPrintable(bodyTexts(orders).join('|')));
    _OrderCard *first = orders->cards().first();
    QCOMPARE(first->order().id, bought.id);
    // The second card is the earlier top-up, told apart by its shop name.
    QCOMPARE(orders->cards().at(1)->order().shop, std::optional<QString>(QStringLiteral("余额充值")));
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, 14));
    OrderDetailPage *receipt = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((receipt = E2eClient::visible<OrderDetailPage>()) != nullptr, kWaitMs);
    QCOMPARE(receipt->card()->headline(), QStringLiteral("交易成功"));
    QCOMPARE(receipt->card()->amountText(), NumberFormat::yuanWithSign(bought.total));
    // Receipt first, then list: back() only pops the top page.
    QVERIFY(back(receipt));
    QVERIFY(back(orders));

    // Switch to the first stored plan: the home card follows.
    QVERIFY(tapMenu(profile, QStringLiteral("套餐背包")));
    BackpackPage *backpack = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((backpack = E2eClient::visible<BackpackPage>()) && !backpack->loading(), kWaitMs);
    // The switch needs at least one stored standby plan; the first one's shopName is the expected
    // result.
    QVERIFY(backpack->result() && !backpack->result()->standby.isEmpty());
    const QString next = backpack->result()->standby.first().shopName;
    QVERIFY(E2eClient::tap(backpack->switchButtons().first()));
    QDialog *ask = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((ask = dialogNamed(QStringLiteral("storeAlert"))) != nullptr, kWaitMs);
    // The switch goes ahead only after this dialog button is tapped; the wait below then checks
    // that activation finished with the chosen plan active.
    QVERIFY(E2eClient::tap(ask->findChild<QPushButton *>(QStringLiteral("alertButton1"))));
    QTRY_VERIFY_WITH_TIMEOUT(
        !backpack->activating() && backpack->result()->active && backpack->result()->active->shopName == next, kWaitMs);
    QVERIFY(back(backpack));
    shell()->selectTab(0);
    auto *home = qobject_cast<HomePage *>(shell()->tab(0));
    QVERIFY(home);
    const QString plainName = next.section(QLatin1Char(' '), 1, 1); // "基础套餐" of "🌙 基础套餐 · 月付"
    // The subscribe card is fetched again on every poll, since it may not exist yet; on timeout,
    // its label texts are printed.
    QTRY_VERIFY2_WITH_TIMEOUT(
        home->subscribeCard() && labelTexts(home->subscribeCard()).join('|').contains(plainName),
        qPrintable(home->subscribeCard() ? labelTexts(home->subscribeCard()).join('|') : QString()), kWaitMs);
}

// QTEST_MAIN builds the application and runs the slots in declaration order, so setUp precedes the
// test.
QTEST_MAIN(TestEndToEndAccount)
#include "tst_end_to_end_account.moc"
