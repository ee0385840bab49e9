// Store and content operations round-trip against the stand-in panel through
// its middleware host, and refuse replies of the wrong shape with a clear
// message.

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_client_factory.h"
#include "platform/preferences/preferences_store.h"
#include "support/fake_secret_store.h"
#include "support/loopback_tls.h"
#include "support/quib_adapter_access.h"
#include "support/standin_panel_fixture.h"
#include "support/standin_service.h"
#include "support/standin_wait.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Runs the task to completion and turns how it ended into text. The result value is dropped. An
// empty string means it finished, so callers test `isEmpty()` to mean "it failed". Otherwise the
// text is the panel message, `HttpError::toString()`, or `what()`. Handlers are tried in order, so
// a PanelException is reported by its message even if it also derives from std::exception.
// Exceptions outside these three types propagate and fail the calling test.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
        return {};
    } catch (const PanelException &e) {
        return e.message();
    } catch (const HttpError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// One gibibyte is 2^30 = 1073741824 bytes, held as int64 so that `100 * GiB` (107374182400) does
// not overflow the way a 32-bit int shift would.
const std::int64_t GiB = std::int64_t(1) << 30;

using Op = std::function<QString(QuibAdapter &)>;

} // namespace

// Registers both types with the meta-type system so they can be QTest data columns and be read
// back with QFETCH in the data-driven tests below.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(SubscriptionPeriod)

class TestStoreContent : public QObject {
    Q_OBJECT
private:
    // Started once in initTestCase and reset before each test function. It provides the service
    // whose routes, accounts and logs the tests reach through `m_panel.service`.
    StandinPanelFixture m_panel;
    // Rebuilt in init for every test function, so prices, shop ids and checked coupons cached by
    // one adapter never reach the next test.
    std::unique_ptr<QuibAdapter> m_adapter;

    // Valid only after init has created the adapter.
    QuibAdapter &adapter() { return *m_adapter; }

private Q_SLOTS:
    // Runs once before all tests. Test mode is switched on before anything touches QStandardPaths,
    // and the loopback TLS skip check runs before the fixture starts. The QVERIFY aborts the whole
    // case if the fixture cannot start.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        QVERIFY(m_panel.start(QStringLiteral("K7pQ2xVn9LmR4tWz")));
    }

    // Runs before each test function. Each demo account's balance is set to "19.99" so balance
    // payments start from a known amount. For example, plan 11 monthly costs 15.00, which leaves
    // 4.99, so a second purchase is refused.
    void init()
    {
        m_panel.reset();
        for (StandinAccount &a : m_panel.service->accounts())
            if (a.email == StandinService::demoEmail)
                a.money = QStringLiteral("19.99");
        // The adapter is built from the fixture's store, panel URL and config, then logged in as
        // the demo account. Every test therefore starts with a session.
        m_adapter = std::make_unique<QuibAdapter>(m_panel.store, m_panel.service->panelBaseUrl(), m_panel.config);
        awaitTask(adapter().login(StandinService::demoEmail, StandinService::demoPassword));
    }

    // Checks how shop groups become plans: prices in fen, quota in bytes, device limits, and the
    // feature list kept as its JSON text.
    void plans()
    {
        const QList<Plan> plans = awaitTask(adapter().getPlans());
        QCOMPARE(plans.size(), 4); // the group without an active item is left out
        // Plans come back in the panel's key order with the skipped group removed. Prices are in
        // fen, so 1500 is 15.00, and a period with no item is nullopt rather than 0.
        const Plan &basic = plans.at(0);
        QCOMPARE(basic.id, std::int64_t(11));
        QCOMPARE(basic.name, QStringLiteral("🌙 基础套餐"));
        QCOMPARE(basic.sort, 0);
        QCOMPARE(basic.transferEnable, 100 * GiB);
        QCOMPARE(basic.deviceLimit, 3);
        QCOMPARE(basic.monthPrice, std::optional<std::int64_t>(1500));
        QCOMPARE(basic.quarterPrice, std::optional<std::int64_t>(3990));
        QCOMPARE(basic.halfYearPrice, std::nullopt);
        QCOMPARE(basic.yearPrice, std::optional<std::int64_t>(13990));
        QCOMPARE(basic.content,
                 QStringLiteral(
                     R"([{"feature":"100GB 月流量","support":true},{"feature":"3 设备在线","support":true},)"
                     R"({"feature":"全部香港、日本节点","support":true},{"feature":"工单支持","support":true}])"));

        const Plan &pro = plans.at(1);
        QCOMPARE(pro.deviceLimit, 5);
        QCOMPARE(pro.priceOf(SubscriptionPeriod::monthly), std::optional<std::int64_t>(2500));
        QCOMPARE(pro.priceOf(SubscriptionPeriod::quarterly), std::optional<std::int64_t>(6850));
        QCOMPARE(pro.priceOf(SubscriptionPeriod::halfYearly),
                 std::optional<std::int64_t>(13000)); // 129.995, tie away from zero
        QCOMPARE(pro.priceOf(SubscriptionPeriod::yearly), std::optional<std::int64_t>(23900)); // 12个月
        QCOMPARE(pro.priceOf(SubscriptionPeriod::twoYearly), std::optional<std::int64_t>(42900));
        QCOMPARE(pro.priceOf(SubscriptionPeriod::threeYearly), std::nullopt);
        // The adapter keeps the exact decimal text "129.995" beside the rounded fen value 13000.
        // Checkout sends this exact text, not the rounded price.
        QCOMPARE(
            QuibAdapterTestAccess::pricesByPlan(adapter()).value(21).value(int(SubscriptionPeriod::halfYearly)).text(),
            QStringLiteral("129.995"));

        const Plan &top = plans.at(2);
        QCOMPARE(top.sort, 3);                                       // keeps its key position past the skipped group
        QCOMPARE(top.deviceLimit, 0);                                // 设备不限
        QCOMPARE(top.yearPrice, std::optional<std::int64_t>(54950)); // the later yearly item wins
        // Shop id 43 belongs to the same later yearly item that set the 54950 price, so the id and
        // the price of a period always come from one item.
        QCOMPARE(QuibAdapterTestAccess::shopIdsByPlan(adapter()).value(41).value(int(SubscriptionPeriod::yearly)),
                 std::int64_t(43));

        const Plan &pack = plans.at(3);
        QCOMPARE(pack.monthPrice, std::optional<std::int64_t>(990)); // unnamed: by position
        QCOMPARE(pack.quarterPrice, std::optional<std::int64_t>(1800));
        QCOMPARE(pack.transferEnable, 50 * GiB);
    }

    // getPlans must run first: createOrder and checkout use the shop ids and prices it caches. The
    // trade number has the form "planId:periodName".
    void checkoutByPageSendsTheExactPrice()
    {
        awaitTask(adapter().getPlans());
        CreateOrderParams params;
        params.planId = 21;
        params.period = SubscriptionPeriod::halfYearly;
        const QString trade = awaitTask(adapter().createOrder(params));
        QCOMPARE(trade, QStringLiteral("21:halfYearly"));
        // Method 1 yields a type 1 result whose data is a pay page under the web base URL, with
        // the trailing part trimmed.
        const PayResult page = awaitTask(adapter().checkout(trade, 1));
        QCOMPARE(page.type, 1);
        QVERIFY(page.data.startsWith(m_panel.service->webBaseUrl() + QStringLiteral("/pay/")));
        QVERIFY(page.data.endsWith(QStringLiteral("channel=alipay"))); // trimmed

        Json sent;
        // Replaces the purchase route to capture the request body. It replies with `ret` 1 and no
        // url, which the adapter reports as type -1 with a success text instead of a page.
        m_panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [&sent](StandinPanelRequest &r) {
            sent = r.body;
            return StandinPanelReply::ok(parseJson(R"({"ret":1})"));
        });
        const PayResult none = awaitTask(adapter().checkout(trade, 7));
        // Method 7 is sent as type "default", and the price is the exact text 129.995. The key
        // order is part of the comparison because the dumped JSON is compared as text.
        QCOMPARE(QString::fromUtf8(dumpJson(sent)),
                 QStringLiteral(R"({"shopid":23,"type":"default","price":129.995})"));
        QCOMPARE(none.type, -1);
        QCOMPARE(none.data, QStringLiteral("支付成功"));
        // An unknown period name pays the monthly item.
        awaitTask(adapter().checkout(QStringLiteral("21:fortnightly"), 2));
        // Shop id 21 at price 25 is plan 21's monthly item (2500 fen). Method 2 is sent as
        // "wechat".
        QCOMPARE(QString::fromUtf8(dumpJson(sent)), QStringLiteral(R"({"shopid":21,"type":"wechat","price":25})"));
    }

    // Method 0 pays from the account balance through the wallet route, then the order list and
    // order status lookups are checked.
    void checkoutByBalanceAndTheOrderList()
    {
        awaitTask(adapter().getPlans());
        const PayResult paid = awaitTask(adapter().checkout(QStringLiteral("11:monthly"), 0));
        QCOMPARE(paid.type, -1);
        QCOMPARE(paid.data, QStringLiteral("购买成功，套餐已放入背包"));
        // The first purchase left 4.99 of the 19.99 balance, below the 15.00 price, so the panel's
        // insufficient-balance message comes back as the failure text.
        QCOMPARE(failureOf(adapter().checkout(QStringLiteral("11:monthly"), 0)), QStringLiteral("余额不足，请先充值"));

        // Five orders, newest first. The one just paid is at index 0 with total 1500 fen.
        const QList<Order> orders = awaitTask(adapter().getOrders());
        QCOMPARE(orders.size(), 5);
        QCOMPARE(orders.at(0).total, std::int64_t(1500));
        QCOMPARE(orders.at(1).id, QStringLiteral("5230"));
        QCOMPARE(orders.at(1).status, int(OrderStatus::pending)); // "pending": made, not paid
        QCOMPARE(orders.at(2).id, QStringLiteral("5012"));
        QCOMPARE(orders.at(2).total, std::int64_t(23900));
        QCOMPARE(orders.at(2).status, int(OrderStatus::paid));
        QCOMPARE(orders.at(2).period, QStringLiteral("一次性"));
        // The panel's date text is read as local time, so the expected value is built with
        // Qt::LocalTime.
        QCOMPARE(orders.at(2).createdAt, QDateTime(QDate(2026, 1, 5), QTime(10, 12), Qt::LocalTime).toSecsSinceEpoch());
        QCOMPARE(orders.at(3).status, int(OrderStatus::cancelled));
        QCOMPARE(orders.at(3).total, std::int64_t(1500));      // "15.00元"
        QCOMPARE(orders.at(4).status, int(OrderStatus::paid)); // no status
        QCOMPARE(orders.at(4).shop, std::nullopt);
        QCOMPARE(orders.at(4).planId, std::nullopt);

        // checkOrderStatus never throws here. An unknown order ("999") and a panel answering HTTP
        // 500 both come back as pending.
        QCOMPARE(awaitTask(adapter().checkOrderStatus(QStringLiteral("5012"))), OrderStatus::paid);
        QCOMPARE(awaitTask(adapter().checkOrderStatus(QStringLiteral("4410"))), OrderStatus::pending);
        QCOMPARE(awaitTask(adapter().checkOrderStatus(QStringLiteral("999"))), OrderStatus::pending);
        m_panel.service->setPanelFault(StandinService::PanelFault::Http500);
        QCOMPARE(awaitTask(adapter().checkOrderStatus(QStringLiteral("5012"))), OrderStatus::pending);
    }

    // Before getPlans the adapter has no shop ids, so checkout refuses the trade locally. No
    // payment request is sent, which the empty "payment" log filter confirms.
    void tradeNumbersThatCannotBePaid()
    {
        QCOMPARE(failureOf(adapter().checkout(QStringLiteral("21:yearly"), 0)),
                 QStringLiteral("商品信息已过期，请退出商店页重新进入"));
        QVERIFY(m_panel.service->panelLog().filter(QStringLiteral("payment")).isEmpty());
        awaitTask(adapter().getPlans());
        // Three-year items are never cached, so even after getPlans the "threeYearly" period of
        // plan 21 has nothing to buy.
        QCOMPARE(failureOf(adapter().checkout(QStringLiteral("21:threeYearly"), 0)),
                 QStringLiteral("商品信息已过期，请退出商店页重新进入"));
        // A non-numeric plan id fails, and only a non-empty message is required. A blank trade
        // number fails with the invalid-order text.
        QVERIFY(!failureOf(adapter().checkout(QStringLiteral("x:yearly"), 0)).isEmpty());
        QCOMPARE(failureOf(adapter().checkout(QStringLiteral(" "), 0)), QStringLiteral("订单号无效"));
    }

    // A plain number is an order of the list: that order is paid, never a
    // shop item of that id at price 0.
    void existingOrderIsPaidAsThatOrder()
    {
        // Captures the purchase body. The built reply includes a url, so checkout returns a type 1
        // page result.
        Json sent;
        m_panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [&sent](StandinPanelRequest &r) {
            sent = r.body;
            // (Built, not parsed from a raw text: the meta-object compiler takes the
            // "//" of a raw string for a comment.)
            return StandinPanelReply::ok(Json{{"ret", 1}, {"url", "http://127.0.0.1:1/pay/5230"}});
        });
        // A purely numeric trade number is sent as a numeric `orderid`. "A-77" has no
        // "planId:period" form and is sent as a text `orderid`. Both map method 1 to "alipay" and
        // method 2 to "wechat".
        QCOMPARE(awaitTask(adapter().checkout(QStringLiteral("5230"), 1)).type, 1);
        QCOMPARE(QString::fromUtf8(dumpJson(sent)), QStringLiteral(R"({"orderid":5230,"type":"alipay"})"));
        awaitTask(adapter().checkout(QStringLiteral("A-77"), 2));
        QCOMPARE(QString::fromUtf8(dumpJson(sent)), QStringLiteral(R"({"orderid":"A-77","type":"wechat"})"));

        // Restores the default routes, so the service's own balance check applies to the wallet
        // payments below.
        m_panel.service->resetRoutes();
        QCOMPARE(failureOf(adapter().checkout(QStringLiteral("5230"), 0)), QStringLiteral("余额不足，请先充值"));
        // With a balance of 60 the payment goes through and leaves "0.1", so order 5230 costs
        // 59.90. Its status then reads as paid.
        m_panel.service->account(StandinService::demoEmail)->money = QStringLiteral("60");
        QCOMPARE(awaitTask(adapter().checkout(QStringLiteral("5230"), 0)).data, QStringLiteral("支付成功"));
        QCOMPARE(m_panel.service->account(StandinService::demoEmail)->money, QStringLiteral("0.1"));
        QCOMPARE(awaitTask(adapter().checkOrderStatus(QStringLiteral("5230"))), OrderStatus::paid);
        // "12" is treated as an order number and refused as unknown or already paid. It is not
        // bought as shop item 12.
        QCOMPARE(failureOf(adapter().checkout(QStringLiteral("12"), 0)), QStringLiteral("订单不存在或已支付"));
    }

    // A checked coupon goes with the payment request under `shopcoupon`, and
    // the price is the amount the screens show (never below 0); the
    // stand-in refuses any other price.
    void couponReachesThePanel_data()
    {
        // Each row gives the plan, the period, the coupon (empty means none), the payment method
        // (0 is wallet, others page) and the exact JSON body expected at the panel.
        QTest::addColumn<qint64>("planId");
        QTest::addColumn<SubscriptionPeriod>("period");
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("body");
        // Plan 21 quarterly is 68.50, and WELCOME10 takes 10.00 off, giving 58.5.
        QTest::newRow("page, ten off") << qint64(21) << SubscriptionPeriod::quarterly << "WELCOME10" << 1
                                       << R"({"shopid":22,"type":"alipay","price":58.5,"shopcoupon":"WELCOME10"})";
        // The discount starts from the shown, rounded half-year price of 13000 fen, not from
        // 129.995: 13000 - 750 (SPRING7.5) = 12250, sent as 122.5.
        QTest::newRow("page, off an exact decimal")
            << qint64(21) << SubscriptionPeriod::halfYearly << "SPRING7.5" << 2
            << R"({"shopid":23,"type":"wechat","price":122.5,"shopcoupon":"SPRING7.5"})";
        // Plan 51's monthly item costs less than the 10.00 off, so the price is held at 0 instead
        // of going negative.
        QTest::newRow("page, worth more than the price")
            << qint64(51) << SubscriptionPeriod::monthly << "WELCOME10" << 1
            << R"({"shopid":51,"type":"alipay","price":0,"shopcoupon":"WELCOME10"})";
        // A wallet body carries no `type`, and `price` appears only with a coupon: 15.00 - 10.00 =
        // 5. Without a coupon the body is just the shop id.
        QTest::newRow("balance") << qint64(11) << SubscriptionPeriod::monthly << "WELCOME10" << 0
                                 << R"({"shopid":11,"shopcoupon":"WELCOME10","price":5})";
        QTest::newRow("balance without coupon")
            << qint64(11) << SubscriptionPeriod::monthly << "" << 0 << R"({"shopid":11})";
        // A page payment always sends the price, even without a coupon.
        QTest::newRow("page without coupon") << qint64(21) << SubscriptionPeriod::quarterly << "" << 1
                                             << R"({"shopid":22,"type":"alipay","price":68.5})";
    }
    void couponReachesThePanel()
    {
        QFETCH(qint64, planId);
        QFETCH(SubscriptionPeriod, period);
        QFETCH(QString, coupon);
        QFETCH(int, method);
        QFETCH(QString, body);
        awaitTask(adapter().getPlans());
        CreateOrderParams params;
        params.planId = planId;
        params.period = period;
        // The coupon is set only when the row has one, so an empty column leaves the optional
        // unset rather than holding an empty code.
        if (!coupon.isEmpty())
            params.couponCode = coupon;
        const QString trade = awaitTask(adapter().createOrder(params));
        const PayResult result = awaitTask(adapter().checkout(trade, method));
        // Wallet payments (method 0) and page payments use different routes. The body recorded on
        // the matching route is the one compared.
        const QString path =
            method == 0 ? QStringLiteral("/api/v1/bob/payment/wallet") : QStringLiteral("/api/v1/bob/payment/purchase");
        QCOMPARE(QString::fromUtf8(dumpJson(m_panel.service->lastBody(path))), body);
        // The stand-in took the price (it refuses one that is not its own).
        QCOMPARE(result.type, method == 0 ? -1 : 1);
    }

    // A coupon the panel refuses (for another plan, expired) is refused when
    // the order is made; nothing is sent for payment.
    void couponRefusedWhenTheOrderIsMade()
    {
        // createOrder asks the panel about the coupon and passes on its refusal text. A plan that
        // exists but has a refused coupon produces no trade number.
        awaitTask(adapter().getPlans());
        CreateOrderParams params;
        params.planId = 11;
        params.period = SubscriptionPeriod::monthly;
        params.couponCode = QStringLiteral("PRO20");
        QCOMPARE(failureOf(adapter().createOrder(params)), QStringLiteral("该优惠码不适用于此套餐"));
        params.couponCode = QStringLiteral("OLD5");
        QCOMPARE(failureOf(adapter().createOrder(params)), QStringLiteral("优惠码已过期"));
        // A later order of the same trade number without a coupon pays in full.
        params.couponCode.reset();
        awaitTask(adapter().checkout(awaitTask(adapter().createOrder(params)), 0));
        QCOMPARE(QString::fromUtf8(dumpJson(m_panel.service->lastBody(QStringLiteral("/api/v1/bob/payment/wallet")))),
                 QStringLiteral(R"({"shopid":11})"));
    }

    // A coupon checked under one login is not taken as checked under the
    // next: the next account's order asks the panel again (here the panel
    // refuses it to that account).
    void checkedCouponsEndWithTheLogin()
    {
        // WELCOME10 is first accepted for plan 11 under the demo login (1000 fen), which places it
        // in the adapter's checked coupons.
        awaitTask(adapter().getPlans());
        QCOMPARE(awaitTask(adapter().checkCoupon(QStringLiteral("WELCOME10"), 11)).value, std::int64_t(1000));
        // onLogout runs before the second login, and the coupon route then refuses every request.
        // If the check were reused, createOrder would succeed without asking.
        adapter().onLogout();
        awaitTask(adapter().login(QStringLiteral("fresh@orvex.test"), QStringLiteral("fresh-pass-1")));
        m_panel.service->route("GET", QStringLiteral("/api/v1/coupon"), [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("该优惠码仅限新注册七天内使用"));
        });
        // Logs are cleared so the one remaining entry shows createOrder sent exactly one coupon
        // request and nothing else.
        m_panel.service->clearLogs();
        CreateOrderParams params;
        params.planId = 11;
        params.period = SubscriptionPeriod::monthly;
        params.couponCode = QStringLiteral("WELCOME10");
        QCOMPARE(failureOf(adapter().createOrder(params)), QStringLiteral("该优惠码仅限新注册七天内使用"));
        QCOMPARE(m_panel.service->panelLog(), QStringList{QStringLiteral("GET /api/v1/coupon")});
    }

    // Items named for three years have no period of the five: they are in
    // neither the prices nor the shop ids, so no period buys them.
    void threeYearItemsAreLeftOut()
    {
        const QList<Plan> plans = awaitTask(adapter().getPlans());
        const auto &ids = QuibAdapterTestAccess::shopIdsByPlan(adapter());
        // For plans 21 and 41, no cached shop id may be 27 or 44, the three-year items of those
        // plans.
        for (std::int64_t planId : {std::int64_t(21), std::int64_t(41)})
            for (std::int64_t shopId : ids.value(planId))
                QVERIFY2(shopId != 27 && shopId != 44, qPrintable(QString::number(shopId)));
        QCOMPARE(ids.value(21).value(int(SubscriptionPeriod::yearly)), std::int64_t(24)); // 12个月, not 36个月
        QCOMPARE(ids.value(21).value(int(SubscriptionPeriod::halfYearly)), std::int64_t(23));
        QCOMPARE(plans.at(2).yearPrice, std::optional<std::int64_t>(54950)); // not the 三年 item's 1299
        QVERIFY(!ids.value(41).contains(int(SubscriptionPeriod::threeYearly)));
    }

    // Coupon values are in fen, so WELCOME10 is worth 1000 (10.00) and SPRING7.5 is worth 750. An
    // unknown code fails with the panel's text.
    void couponsMethodsTopup()
    {
        QCOMPARE(awaitTask(adapter().checkCoupon(QStringLiteral("WELCOME10"), 21)).value, std::int64_t(1000));
        const Coupon half = awaitTask(adapter().checkCoupon(QStringLiteral("SPRING7.5"), 21));
        QCOMPARE(half.value, std::int64_t(750));
        QCOMPARE(half.code, QStringLiteral("SPRING7.5"));
        QCOMPARE(half.type, 1);
        QCOMPARE(failureOf(adapter().checkCoupon(QStringLiteral("NOPE"), 21)), QStringLiteral("优惠码无效或已过期"));

        const QList<PaymentMethod> methods = awaitTask(adapter().getPaymentMethods());
        QCOMPARE(methods.size(), 3);
        QCOMPARE(methods.at(0).name, QStringLiteral("余额支付"));
        QCOMPARE(methods.at(0).kind, QStringLiteral("wallet"));
        QCOMPARE(methods.at(1).name, QStringLiteral("支付宝"));
        QCOMPARE(methods.at(1).kind, QStringLiteral("EPay"));
        QCOMPARE(methods.at(2).id, 2);

        // 5050 fen is sent as "50.5" and appears at the end of the returned pay URL. A default
        // YuanAmount is refused with the invalid-amount text.
        const PayResult topup = awaitTask(adapter().topup(QStringLiteral("alipay"), YuanAmount::fromFen(5050)));
        QCOMPARE(topup.type, 1);
        QVERIFY(topup.data.endsWith(QStringLiteral("topup=50.5")));
        QCOMPARE(failureOf(adapter().topup(QStringLiteral("alipay"), YuanAmount())), QStringLiteral("充值金额无效"));
        // A url of only spaces counts as no url, so topup returns a fixed "request sent" text
        // instead of a page.
        m_panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/topup"), [](StandinPanelRequest &) {
            return StandinPanelReply::ok(parseJson(R"({"ret":1,"url":"  "})"));
        });
        QCOMPARE(awaitTask(adapter().topup(QStringLiteral("wechat"), YuanAmount::fromFen(100))).data,
                 QStringLiteral("充值请求已发送"));
    }

    // Switching the active backpack item moves the previous one to the end of standby and turns
    // canSwitch off. A second switch is then refused with a message starting with the too-frequent
    // text.
    void backpackSwitch()
    {
        const BackpackResult before = awaitTask(adapter().getBackpack());
        QCOMPARE(before.active->id, std::int64_t(71));
        awaitTask(adapter().activateBackpack(72));
        const BackpackResult after = awaitTask(adapter().getBackpack());
        QCOMPARE(after.active->id, std::int64_t(72));
        // The plan switched from joins the standby ones.
        QCOMPARE(after.standby.last().id, std::int64_t(71));
        QVERIFY(!after.canSwitch);
        QVERIFY(failureOf(adapter().activateBackpack(71)).startsWith(QStringLiteral("切换过于频繁")));
        // Cancelling the already paid order 5012 must fail. Only a non-empty message is required.
        QVERIFY(!failureOf(adapter().cancelOrder(QStringLiteral("5012"))).isEmpty());
    }

    void contentReads()
    {
        // Reads announcements, the notice feed, invite data, guest config and check-in, and checks
        // how each field is filled.
        const QList<Notice> notices = awaitTask(adapter().getNotices());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).id, std::int64_t(1));
        QVERIFY(notices.at(0).content.contains(QStringLiteral("<code>WELCOME10</code>")));

        // Category, urgency, title and preview are computed from each feed entry. The fourth entry
        // has no preview, which gives an empty string.
        const QList<TgNotice> feed = awaitTask(adapter().getTgNotices());
        QCOMPARE(feed.size(), 4);
        QCOMPARE(feed.at(0).category(), TgNoticeCategory::maintenance);
        QVERIFY(feed.at(0).isUrgent());
        QCOMPARE(feed.at(0).title(), QStringLiteral("香港 02 节点紧急维护"));
        QCOMPARE(feed.at(0).preview(),
                 QStringLiteral("预计 30 分钟内恢复，请暂时切换其他节点。\n给您带来不便，敬请谅解。"));
        QCOMPARE(feed.at(0).timeAgo(), QStringLiteral("25 分钟前"));
        QCOMPARE(feed.at(1).hashtags, (QStringList{"更新", "客户端"}));
        QCOMPARE(feed.at(1).category(), TgNoticeCategory::update);
        QCOMPARE(feed.at(2).category(), TgNoticeCategory::activity);
        QCOMPARE(feed.at(3).category(), TgNoticeCategory::announcement);
        QCOMPARE(feed.at(3).preview(), QString());

        const InviteInfo invite = awaitTask(adapter().getInviteInfo());
        QCOMPARE(invite.codes.size(), 1);
        QCOMPARE(invite.codes.at(0).code, QStringLiteral("ORVX2026"));
        QCOMPARE(invite.userNum, std::int64_t(3));
        // The payback total is in fen (1250 = 12.50). A payback with no user name gets the default
        // name "用户".
        QCOMPARE(invite.paybackTotal, std::int64_t(1250));
        QCOMPARE(invite.giftText, QStringLiteral("每邀请一位好友注册并付费，您可获得其消费金额 10% 的返利。"));
        QCOMPARE(invite.paybacks.size(), 3);
        QCOMPARE(invite.paybacks.at(0).amount.text(), QStringLiteral("3.9"));
        QCOMPARE(invite.paybacks.at(2).userName, QStringLiteral("用户"));

        const GuestConfig guest = awaitTask(adapter().getGuestConfig());
        QCOMPARE(guest.community.size(), 6);
        QCOMPARE(guest.community.at(0).icon, QStringLiteral("telegram"));
        // Icon values that are relative paths are joined to the panel base URL. Bare names such as
        // "telegram" or "link", and absolute URLs, are kept as they are.
        QCOMPARE(guest.community.at(1).icon,
                 m_panel.service->panelBaseUrl() + QStringLiteral("/static/icons/group.png"));
        QCOMPARE(guest.community.at(2).icon, m_panel.service->panelBaseUrl() + QStringLiteral("/static/icons/web.png"));
        QCOMPARE(guest.community.at(3).icon, QStringLiteral("link"));
        // Links are passed on as the panel wrote them; the screens decide what may open.
        QCOMPARE(guest.community.at(4).url, QStringLiteral("file:///C:/Windows/System32/cmd.exe"));
        QCOMPARE(guest.community.at(5).icon, QStringLiteral("http://icons.orvex.test/partner.png"));

        // The first check-in returns the panel's message. The second on the same day fails with
        // the panel's refusal text.
        QCOMPARE(awaitTask(adapter().checkIn()), QStringLiteral("签到成功，获得了 312MB 流量"));
        QCOMPARE(failureOf(adapter().checkIn()), QStringLiteral("您今天已经签到过了，明天再来吧"));
    }

    void tickets()
    {
        // The ticket list carries no messages. getTicketDetail loads them, and getUserStat counts
        // open tickets (1, then 2 after createTicket).
        QList<Ticket> list = awaitTask(adapter().getTickets());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).status, 1);
        QCOMPARE(list.at(1).status, 0);
        QVERIFY(list.at(0).messages.isEmpty());
        QCOMPARE(awaitTask(adapter().getUserStat()).openTickets, 1);

        Ticket detail = awaitTask(adapter().getTicketDetail(301));
        QCOMPARE(detail.title, QStringLiteral("香港节点晚高峰无法连接"));
        QCOMPARE(detail.messages.size(), 3);
        QCOMPARE(detail.messages.at(0).fromStaff, false);
        QCOMPARE(detail.messages.at(1).fromStaff, true);
        QVERIFY(detail.messages.at(1).createdAt > 0);

        awaitTask(adapter().createTicket(QStringLiteral("无法支付"), QStringLiteral("支付宝页面打不开")));
        QCOMPARE(awaitTask(adapter().getUserStat()).openTickets, 2);
        awaitTask(adapter().replyTicket(301, QStringLiteral("今天又断了一次")));
        QCOMPARE(awaitTask(adapter().getTicketDetail(301)).messages.size(), 4);
        // A closed ticket refuses replies and an unknown ticket id fails, each with the panel's
        // text.
        QCOMPARE(failureOf(adapter().replyTicket(288, QStringLiteral("再问一下"))),
                 QStringLiteral("工单已关闭，无法回复"));
        QCOMPARE(failureOf(adapter().getTicketDetail(999)), QStringLiteral("工单不存在"));

        // With the panel answering HTTP 500, the user stat and the notice feed fall back to 0 and
        // an empty list instead of throwing.
        m_panel.service->setPanelFault(StandinService::PanelFault::Http500);
        QCOMPARE(awaitTask(adapter().getUserStat()).openTickets, 0);
        QVERIFY(awaitTask(adapter().getTgNotices()).isEmpty());
    }

    // Each row routes one path to a fixed reply and runs an operation. It expects either the start
    // of a failure text, or "=" followed by a result for cases that succeed in spite of the shape.
    void wrongShapes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("expected"); // start of the failure; "=..." for a result

        const Op plans = [](QuibAdapter &a) { return failureOf(a.getPlans()); };
        const Op orders = [](QuibAdapter &a) { return failureOf(a.getOrders()); };
        // Only PanelException is caught here. Any other exception escapes the operation and fails
        // the row.
        const Op notices = [](QuibAdapter &a) {
            try {
                return QStringLiteral("=%1").arg(awaitTask(a.getNotices()).size());
            } catch (const PanelException &e) {
                return e.message();
            }
        };
        // The panel's format-error text, expected whenever a field has the wrong JSON type.
        const QString bad = QStringLiteral("面板响应格式错误");
        QTest::newRow("shop item id as text")
            << "/api/v1/shop" << QByteArray(R"({"ret":1,"shops":{"keys":["a"],"data":{"a":[{"id":"1","status":1}]}}})")
            << plans << bad;
        QTest::newRow("shops a list") << "/api/v1/shop" << QByteArray(R"({"ret":1,"shops":[]})") << plans << bad;
        // A bandwidth text too large for the byte count does not fail the call. The quota becomes
        // 0.
        QTest::newRow("quota past a byte count")
            << "/api/v1/shop"
            << QByteArray(
                   R"({"ret":1,"shops":{"keys":["a"],"data":{"a":[{"id":1,"status":1,"content":{"bandwidth":"99999999999"}}]}}})")
            << Op([](QuibAdapter &a) {
                   return QStringLiteral("=%1").arg(awaitTask(a.getPlans()).value(0).transferEnable);
               })
            << QStringLiteral("=0");
        // A reply with `ret` 0 fails with the panel's own `msg`, not the format-error text.
        QTest::newRow("shop refused") << "/api/v1/shop" << QByteArray(R"({"ret":0,"msg":"商店维护中"})") << plans
                                      << QStringLiteral("商店维护中");
        QTest::newRow("reply a list") << "/api/v1/shop" << QByteArray(R"([1,2])") << plans << bad;
        QTest::newRow("order total a number")
            << "/api/v1/order" << QByteArray(R"({"ret":1,"data":[{"id":1,"total":12.5}]})") << orders << bad;
        QTest::newRow("order data an object")
            << "/api/v1/order" << QByteArray(R"({"ret":1,"data":{}})") << orders << bad;
        QTest::newRow("coupon price a text")
            << "/api/v1/coupon" << QByteArray(R"({"ret":1,"data":{"coupon_price":"5"}})")
            << Op([](QuibAdapter &a) { return failureOf(a.checkCoupon(QStringLiteral("X"), 1)); }) << bad;
        QTest::newRow("purchase data an object")
            << "/api/v1/bob/payment/purchase" << QByteArray(R"({"ret":1,"data":{"url":"https:\/\/pay"}})")
            << Op([](QuibAdapter &a) { return failureOf(a.checkout(QStringLiteral("5"), 1)); }) << bad;
        QTest::newRow("announcement date a number")
            << "/api/v1/ann" << QByteArray(R"({"ret":1,"data":{"title":"t","date":5}})") << notices << bad;
        // Announcement data given as a list yields no notices rather than a failure. A reply with
        // no `ret` and no id still yields one notice.
        QTest::newRow("announcement data a list")
            << "/api/v1/ann" << QByteArray(R"({"ret":1,"data":[{"id":1}]})") << notices << QStringLiteral("=0");
        QTest::newRow("announcement without id")
            << "/api/v1/ann" << QByteArray(R"({"data":{"title":"t"}})") << notices << QStringLiteral("=1");
        QTest::newRow("ticket detail without data")
            << "/api/v1/ticket/detail" << QByteArray(R"({"ret":1})")
            << Op([](QuibAdapter &a) { return failureOf(a.getTicketDetail(1)); }) << bad;
        QTest::newRow("invite back_sum a text")
            << "/api/v1/invite/gift" << QByteArray(R"({"ret":1,"back_sum":"12.5"})")
            << Op([](QuibAdapter &a) { return failureOf(a.getInviteInfo()); }) << bad;
        QTest::newRow("community icon a number")
            << "/api/v1/getconfig" << QByteArray(R"({"config":{"community":[{"title":"t","icon":3}]}})")
            << Op([](QuibAdapter &a) { return failureOf(a.getGuestConfig()); }) << bad;
        QTest::newRow("email verify flag a text")
            << "/api/v1/getconfig" << QByteArray(R"({"config":{"enable_email_verify":"yes"}})")
            << Op([](QuibAdapter &a) { return failureOf(a.getGuestConfig()); }) << bad;
        QTest::newRow("backpack item id a text")
            << "/api/v1/backpack" << QByteArray(R"({"ret":1,"active":{"id":"7"}})")
            << Op([](QuibAdapter &a) { return failureOf(a.getBackpack()); }) << bad;
        // A refused or malformed notice feed yields an empty list, consistent with the feed's HTTP
        // 500 behaviour in tickets.
        QTest::newRow("notice feed refused")
            << "/api/v1/tgnotices" << QByteArray(R"({"ret":0,"data":[{"id":1}]})")
            << Op([](QuibAdapter &a) { return QStringLiteral("=%1").arg(awaitTask(a.getTgNotices()).size()); })
            << QStringLiteral("=0");
        QTest::newRow("notice feed entry of the wrong kind")
            << "/api/v1/tgnotices" << QByteArray(R"({"ret":1,"data":[7]})")
            << Op([](QuibAdapter &a) { return QStringLiteral("=%1").arg(awaitTask(a.getTgNotices()).size()); })
            << QStringLiteral("=0");
        // A successful check-in reply without `msg` falls back to a text starting with the success
        // wording.
        QTest::newRow("check-in without msg")
            << "/api/v1/doCheckIn" << QByteArray(R"({"ret":1})")
            << Op([](QuibAdapter &a) { return QStringLiteral("=") + awaitTask(a.checkIn()); })
            << QStringLiteral("=签到成功");
    }

    // The reply is parsed once and captured by value, so both routes return the same body. Both
    // GET and POST are routed because the row does not say which method the operation uses.
    void wrongShapes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, reply);
        QFETCH(Op, op);
        QFETCH(QString, expected);
        const Json body = parseJson(reply);
        for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST")})
            m_panel.service->route(method, path, [body](StandinPanelRequest &) { return StandinPanelReply::ok(body); });
        const QString got = op(adapter());
        // startsWith lets a row give only a prefix. On mismatch the actual text is printed.
        QVERIFY2(got.startsWith(expected), qPrintable(got));
    }
};

// QTEST_GUILESS_MAIN supplies main without a GUI application. The moc include is needed because
// this Q_OBJECT class is declared in the .cpp file.
QTEST_GUILESS_MAIN(TestStoreContent)
#include "tst_store_content.moc"
