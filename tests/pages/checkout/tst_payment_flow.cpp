// A payment from the moment the method is chosen, against the stand-in
// panel and its cashier pages in the real web view: a balance payment with
// a coupon, a page payment that finishes, a page closed half-way (the order
// it made is paid later as that order), answers that pay nothing, links that
// are no web pages and a page that does not load. The outcome always comes
// from the panel's own records.

#include "pages/shared/payment_run.h"
#include "pages/store_fixture.h"
#include "platform/errors/panel_exception.h"

#include <QTcpServer>

namespace {

constexpr int kWaitMs = StoreFixture::kWaitMs;

// A payment started now and finished later, while the test plays the user.
struct Running {
    bool done = false;
    std::optional<PaymentResult> result;
    QString failure;
};

std::shared_ptr<Running> start(QWidget *context, std::shared_ptr<PanelAdapter> panel, QString trade, bool existing,
                               int methodId)
{
    auto running = std::make_shared<Running>();
    [](QWidget *c, std::shared_ptr<PanelAdapter> p, QString t, bool e, int m,
       std::shared_ptr<Running> r) -> QCoro::Task<void> {
        try {
            r->result = co_await PaymentRun::pay(c, p, t, e, m);
        } catch (const PanelException &ex) {
            r->failure = ex.message();
        } catch (const std::exception &ex) {
            r->failure = QString::fromUtf8(ex.what());
        }
        r->done = true;
    }(context, std::move(panel), std::move(trade), existing, methodId, running);
    return running;
}

QString trade(StoreFixture &f, std::int64_t planId, SubscriptionPeriod period, std::optional<QString> coupon = {})
{
    runTask(f.adapter->getPlans());
    CreateOrderParams params;
    params.planId = planId;
    params.period = period;
    params.couponCode = coupon;
    return runTask(f.adapter->createOrder(params));
}

std::optional<Order> newestOrder(StoreFixture &f)
{
    const QList<Order> orders = f.orders();
    return orders.isEmpty() ? std::nullopt : std::optional<Order>(orders.first());
}

} // namespace

class TestPaymentFlow : public QObject {
    Q_OBJECT
private:
    StoreFixture m_f;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_f.start());
    }
    void init() { m_f.reset(); }
    void cleanup()
    {
        // A sheet a failed case left open goes with its window.
        m_f.window.reset();
    }

    // The coupon reaches the panel: the balance falls by the amount shown
    // (15.00 less 10.00), not by the full price.
    void balancePaymentWithCoupon()
    {
        const QString t = trade(m_f, 11, SubscriptionPeriod::monthly, QStringLiteral("WELCOME10"));
        const qint64 before = m_f.money();
        QCOMPARE(runTask(PaymentRun::pay(m_f.window.get(), m_f.adapter, t, false, 0)), PaymentResult::paid);
        QCOMPARE(m_f.money(), before - 500);
        QCOMPARE(newestOrder(m_f)->total, qint64(500));
        QCOMPARE(newestOrder(m_f)->status, int(OrderStatus::paid));

        // Without a coupon nothing changes: the full price.
        m_f.account()->money = QStringLiteral("100");
        const QString plain = trade(m_f, 11, SubscriptionPeriod::monthly);
        QCOMPARE(runTask(PaymentRun::pay(m_f.window.get(), m_f.adapter, plain, false, 0)), PaymentResult::paid);
        QCOMPARE(m_f.money(), qint64(10000 - 1500));
    }

    // The cashier page in the sheet: pressing its pay button marks the order
    // paid; the return page closes the sheet and the payment reads paid.
    void pagePaymentFinishes()
    {
        const QString t = trade(m_f, 21, SubscriptionPeriod::quarterly, QStringLiteral("SPRING7.5"));
        auto running = start(m_f.window.get(), m_f.adapter, t, false, 2);
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        QPointer<_WindowsPaymentSheet> guard(sheet);
        // The order the page pays exists, not paid yet, at the discounted price.
        QCOMPARE(newestOrder(m_f)->status, int(OrderStatus::pending));
        QCOMPARE(newestOrder(m_f)->total, qint64(6850 - 750));
        StoreFixture::pressPay(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(running->done, kWaitMs);
        QCOMPARE(running->failure, QString());
        QCOMPARE(running->result, std::optional(PaymentResult::paid));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWaitMs); // the sheet closed itself
        QCOMPARE(newestOrder(m_f)->status, int(OrderStatus::paid));
    }

    // Closing the page before paying leaves the order the panel made: that
    // is no payment, and that order (not a new one) is paid afterwards.
    void closedPageThenTheOrderIsPaid()
    {
        const QString t = trade(m_f, 41, SubscriptionPeriod::monthly);
        auto running = start(m_f.window.get(), m_f.adapter, t, false, 1);
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        StoreFixture::click(sheet->closeButton());
        QTRY_VERIFY_WITH_TIMEOUT(running->done, kWaitMs);
        QCOMPARE(running->result, std::optional(PaymentResult::orderLeftUnpaid));
        const Order left = *newestOrder(m_f);
        QCOMPARE(left.status, int(OrderStatus::pending));
        const int count = int(m_f.orders().size());

        running = start(m_f.window.get(), m_f.adapter, left.id, true, 1);
        sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        StoreFixture::pressPay(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(running->done, kWaitMs);
        QCOMPARE(running->result, std::optional(PaymentResult::paid));
        QCOMPARE(m_f.orders().size(), count);
        QCOMPARE(newestOrder(m_f)->id, left.id);
        QCOMPARE(newestOrder(m_f)->status, int(OrderStatus::paid));
        QCOMPARE(newestOrder(m_f)->total, qint64(5990));

        // An existing order whose page is closed is simply not paid.
        m_f.account()->money = QStringLiteral("0");
        const QString pending = QStringLiteral("5230");
        running = start(m_f.window.get(), m_f.adapter, pending, true, 2);
        sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        StoreFixture::click(sheet->closeButton());
        QTRY_VERIFY_WITH_TIMEOUT(running->done, kWaitMs);
        QCOMPARE(running->result, std::optional(PaymentResult::notPaid));
    }

    // Answers that pay nothing are never taken for a payment.
    void answersThatPayNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << QByteArray(R"({"ret":0,"msg":"该支付方式暂不可用"})") << "该支付方式暂不可用";
        QTest::newRow("no page, nothing paid") << QByteArray(R"({"ret":1,"msg":"请稍后"})") << "请稍后";
        QTest::newRow("no page, no message") << QByteArray(R"({"ret":1})") << "支付未完成，可稍后在订单页查看";
        QTest::newRow("link that is no web page")
            << QByteArray("{\"ret\":1,\"url\":\"httpx://pay.example/1\"}") << "支付链接无效";
    }
    void answersThatPayNothing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        m_f.panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"),
                                 [reply](StandinPanelRequest &) { return StandinPanelReply::ok(parseJson(reply)); });
        const QString t = trade(m_f, 21, SubscriptionPeriod::monthly);
        auto running = start(m_f.window.get(), m_f.adapter, t, false, 1);
        QTRY_VERIFY_WITH_TIMEOUT(running->done, kWaitMs);
        QCOMPARE(running->failure, failure);
        QVERIFY(!StoreFixture::visible<_WindowsPaymentSheet>());
    }

    // Records that cannot be read after the payment request never count as
    // "not paid": the outcome is unknown (a second payment could pay twice).
    void unreadableRecordsLeaveTheOutcomeUnknown()
    {
        int reads = 0;
        m_f.panel.service->route("GET", QStringLiteral("/api/v1/order"), [&reads](StandinPanelRequest &) {
            if (reads++ == 0)
                return StandinPanelReply::ok(parseJson(R"({"ret":1,"data":[]})"));
            return StandinPanelReply::fail(QStringLiteral("服务器繁忙"));
        });
        m_f.panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [](StandinPanelRequest &) {
            return StandinPanelReply::ok(parseJson(R"({"ret":1,"msg":"请稍后"})"));
        });
        const QString t = trade(m_f, 21, SubscriptionPeriod::monthly);
        auto running = start(m_f.window.get(), m_f.adapter, t, false, 1);
        QTRY_VERIFY_WITH_TIMEOUT(running->done, kWaitMs);
        QCOMPARE(running->failure, QString());
        QCOMPARE(running->result, std::optional(PaymentResult::unknown));
        QCOMPARE(reads, 2);
    }

    // A page that cannot be loaded shows the failed view with "重试"
    // instead of a spinner for ever; closing it is no payment.
    void pageThatDoesNotLoad()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/pay/1").arg(closed.serverPort());
        closed.close();
        m_f.panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [url](StandinPanelRequest &) {
            Json body = Json::object();
            body["ret"] = 1;
            body["url"] = url.toStdString();
            return StandinPanelReply::ok(body);
        });
        const QString t = trade(m_f, 21, SubscriptionPeriod::monthly);
        auto running = start(m_f.window.get(), m_f.adapter, t, false, 1);
        _WindowsPaymentSheet *sheet = StoreFixture::waitVisible<_WindowsPaymentSheet>();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->failed(), kWaitMs);
        QVERIFY(!sheet->loading());
        QVERIFY(sheet->retryButton()->isVisible());
        StoreFixture::click(sheet->retryButton());
        QVERIFY(sheet->loading() || sheet->failed());
        QTRY_VERIFY_WITH_TIMEOUT(sheet->failed() && !sheet->loading(), kWaitMs);
        StoreFixture::click(sheet->closeButton());
        QTRY_VERIFY_WITH_TIMEOUT(running->done, kWaitMs);
        QCOMPARE(running->result, std::optional(PaymentResult::notPaid));
    }

    // The sheet's own controls: the close button answers false; a tap
    // outside closes it with no value; dragging does not close it.
    void sheetControls()
    {
        m_f.panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [this](StandinPanelRequest &) {
            Json body = Json::object();
            body["ret"] = 1;
            body["url"] = (m_f.panel.service->webBaseUrl() + QStringLiteral("/pay/5230")).toStdString();
            return StandinPanelReply::ok(body);
        });
        bool finished = true;
        bool done = false;
        [](QWidget *w, bool *f, bool *d, QString url) -> QCoro::Task<void> {
            const QUrl link(url);
            *f = co_await PaymentWebSheet::open(w, link);
            *d = true;
        }(m_f.window.get(), &finished, &done, m_f.panel.service->webBaseUrl() + QStringLiteral("/pay/5230"));
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        BottomSheet *bottom = BottomSheet::of(sheet);
        QVERIFY(!bottom->options().dragToClose);
        QCOMPARE(bottom->options().heightFraction, 0.88);
        // A tap on the dimmed area above the sheet.
        QTest::mouseClick(bottom, Qt::LeftButton, {}, QPoint(bottom->width() / 2, 10));
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QVERIFY(!finished);
    }
};

QTEST_MAIN(TestPaymentFlow)
#include "tst_payment_flow.moc"
