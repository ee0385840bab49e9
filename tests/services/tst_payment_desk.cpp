// The payment desk without any screen, against the stand-in panel through
// the real adapter, with replies held back and a scripted payment page: its
// states in order, one payment at a time, the amount shown as the amount
// sent, an unknown outcome holding its trade and every top-up until the
// records are read again, and a sign-out that drops the waiting without
// sending anything.

#include "panel/adapters/quib_adapter.h"
#include "platform/async/signal_wait.h"
#include "platform/errors/panel_exception.h"
#include "services/payment_desk.h"
#include "support/drain_events.h"
#include "support/loopback_tls.h"
#include "support/standin_panel_fixture.h"
#include "support/standin_service.h"
#include "support/standin_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int kWaitMs = 30000;

// The payment page as the test plays it: it stays open until close().
class ScriptedPage : public QObject {
    Q_OBJECT
public:
    int opened = 0;
    QString url;
    // What the page answers when it closes (true: the page saw it paid).
    bool finishedOnPage = false;

    void close() { Q_EMIT closed(); }

    PaymentDesk::PagePresenter presenter()
    {
        QPointer<ScriptedPage> self(this);
        return [self](QString url, std::function<QCoro::Task<bool>()>) { return show(self, std::move(url)); };
    }

Q_SIGNALS:
    void closed();

private:
    static QCoro::Task<bool> show(QPointer<ScriptedPage> self, QString url)
    {
        if (!self)
            co_return false;
        ++self->opened;
        self->url = url;
        co_await SignalWait(self.get(), &ScriptedPage::closed, std::chrono::milliseconds(kWaitMs));
        co_return self && self->finishedOnPage;
    }
};

QStringList paymentRequests(const QStringList &log)
{
    QStringList out;
    for (const QString &line : log)
        if (line.contains(QLatin1String("/bob/payment/")))
            out << line;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(PaymentDesk::State)

class TestPaymentDesk : public QObject {
    Q_OBJECT
private:
    StandinPanelFixture m_panel;
    std::shared_ptr<QuibAdapter> m_adapter;
    std::unique_ptr<PaymentDesk> m_desk;
    std::unique_ptr<ScriptedPage> m_page;
    QList<PaymentDesk::State> m_states;
    QList<PaymentDesk::Payment> m_finished;
    int m_refreshes = 0;

    StandinAccount *account() { return m_panel.service->account(StandinService::demoEmail); }
    qint64 money() { return YuanAmount::fromText(account()->money).value_or(YuanAmount()).fen(); }
    QString trade(std::int64_t planId, SubscriptionPeriod period)
    {
        CreateOrderParams params;
        params.planId = planId;
        params.period = period;
        return awaitTask(m_adapter->createOrder(params));
    }
    PaymentDesk::Trade purchase(std::int64_t planId, SubscriptionPeriod period)
    {
        return PaymentDesk::Trade::purchase(trade(planId, period), planId, period, std::nullopt);
    }
    bool waitFinished(int count = 1)
    {
        return QTest::qWaitFor([&] { return m_finished.size() >= count; }, kWaitMs);
    }
    // The cashier's pay button, as the page's form sends it.
    bool payOnCashier(const QString &pageUrl)
    {
        const QUrl url(pageUrl);
        QUrl confirm = url.adjusted(QUrl::RemoveQuery);
        confirm.setPath(confirm.path() + QStringLiteral("/confirm"));
        QNetworkAccessManager net;
        QNetworkReply *reply = net.post(QNetworkRequest(confirm), QByteArray());
        const bool done = QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs);
        const bool ok = done && reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        return ok;
    }
    static QCoro::Task<void> countRefresh(int *count)
    {
        ++*count;
        co_return;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        QVERIFY(m_panel.start(QStringLiteral("K7pQ2xVn9LmR4tWz")));
    }

    void init()
    {
        m_panel.reset();
        account()->money = QStringLiteral("100");
        m_adapter = std::make_shared<QuibAdapter>(m_panel.store, m_panel.service->panelBaseUrl(), m_panel.config);
        awaitTask(m_adapter->login(StandinService::demoEmail, StandinService::demoPassword));
        awaitTask(m_adapter->getPlans());
        m_desk = std::make_unique<PaymentDesk>(m_adapter);
        m_page = std::make_unique<ScriptedPage>();
        m_desk->setPagePresenter(m_page->presenter(), m_page.get());
        m_refreshes = 0;
        m_desk->setAccountRefresh([this] { return countRefresh(&m_refreshes); });
        m_states.clear();
        m_finished.clear();
        connect(m_desk.get(), &PaymentDesk::changed, this, [this] {
            if (m_desk->current() && (m_states.isEmpty() || m_states.last() != m_desk->current()->state))
                m_states << m_desk->current()->state;
        });
        connect(m_desk.get(), &PaymentDesk::finished, this, [this](const PaymentDesk::Payment &p) { m_finished << p; });
    }
    void cleanup()
    {
        m_desk.reset();
        m_page.reset();
    }

    // A balance payment: sending until the panel answers, then paid, the
    // account refreshed before the outcome is told. Meanwhile every trade
    // is refused with the reason and nothing more is sent.
    void balancePaymentIsOneAtATime()
    {
        const auto wallet = m_panel.service->hold(QStringLiteral("/api/v1/bob/payment/wallet"));
        const PaymentDesk::Trade basic = purchase(11, SubscriptionPeriod::monthly);
        m_desk->pay(basic, 1500, 0);
        QTRY_VERIFY_WITH_TIMEOUT(wallet->held() == 1, kWaitMs);
        QVERIFY(m_desk->undecided());
        QVERIFY(m_desk->running(basic));
        for (const PaymentDesk::Trade &t :
             {basic, purchase(21, SubscriptionPeriod::monthly), PaymentDesk::Trade::order(QStringLiteral("5230")),
              PaymentDesk::Trade::topup(QStringLiteral("alipay"))}) {
            QCOMPARE(m_desk->blockReason(t), std::optional<QString>(PaymentDesk::busyText));
            QVERIFY_THROWS_EXCEPTION(PanelException, m_desk->pay(t, 1500, 0));
        }
        wallet->open();
        QVERIFY(waitFinished());
        QCOMPARE(m_states, (QList<PaymentDesk::State>{PaymentDesk::State::sending, PaymentDesk::State::paid}));
        QCOMPARE(m_finished.first().state, PaymentDesk::State::paid);
        QCOMPARE(m_refreshes, 1);
        QCOMPARE(paymentRequests(m_panel.service->panelLog()).size(), 1);
        QCOMPARE(money(), qint64(8500));
        QVERIFY(!m_desk->undecided());
        QCOMPARE(m_desk->blockReason(basic), std::nullopt);
    }

    // A page payment: sending, the page (the desk's, not a screen's), the
    // records once the page closes, and the outcome they give.
    void pagePaymentStates_data()
    {
        QTest::addColumn<bool>("payOnPage");
        QTest::addColumn<bool>("finishedOnPage");
        QTest::addColumn<PaymentDesk::State>("outcome");
        QTest::newRow("closed unpaid") << false << false << PaymentDesk::State::orderLeftUnpaid;
        QTest::newRow("paid, page closed by hand") << true << false << PaymentDesk::State::paid;
        QTest::newRow("paid, page saw it") << true << true << PaymentDesk::State::paid;
    }
    void pagePaymentStates()
    {
        QFETCH(bool, payOnPage);
        QFETCH(bool, finishedOnPage);
        QFETCH(PaymentDesk::State, outcome);
        m_desk->pay(purchase(21, SubscriptionPeriod::quarterly), 6850, 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->opened, 1, kWaitMs);
        QCOMPARE(m_desk->current()->state, PaymentDesk::State::paymentPage);
        QVERIFY(m_page->url.startsWith(m_panel.service->webBaseUrl()));
        if (payOnPage)
            QVERIFY(payOnCashier(m_page->url)); // what the user does on the page
        const auto orders = m_panel.service->hold(QStringLiteral("/api/v1/order"));
        m_page->finishedOnPage = finishedOnPage;
        m_page->close();
        if (!finishedOnPage) {
            QTRY_VERIFY_WITH_TIMEOUT(orders->held() == 1, kWaitMs);
            QCOMPARE(m_desk->current()->state, PaymentDesk::State::checkingRecords);
        }
        orders->open();
        QVERIFY(waitFinished());
        QCOMPARE(m_finished.first().state, outcome);
        QList<PaymentDesk::State> states{PaymentDesk::State::sending, PaymentDesk::State::paymentPage};
        if (!finishedOnPage)
            states << PaymentDesk::State::checkingRecords;
        states << outcome;
        QCOMPARE(m_states, states);
        QCOMPARE(m_refreshes, outcome == PaymentDesk::State::paid ? 1 : 0);
    }

    // The panel's price changed since the screen showed it: nothing is
    // charged, the failure says so, the plan list is asked to reload, and
    // the records confirm no order.
    void changedPriceChargesNothing()
    {
        const PaymentDesk::Trade basic = purchase(11, SubscriptionPeriod::monthly);
        m_panel.service->route("GET", QStringLiteral("/api/v1/shop"), [](StandinPanelRequest &) {
            return StandinPanelReply::ok(parseJson(R"({"ret":1,"shops":{"keys":["🌙 基础套餐"],"desc":[],
                "data":{"🌙 基础套餐":[{"id":11,"name":"基础 · 月付","price":"18.00","status":1}]}}})"));
        });
        // Nobody reloaded the plans: the desk reads the panel's price itself.
        const int ordersBefore = int(awaitTask(m_adapter->getOrders()).size());
        m_panel.service->clearLogs();
        int reloads = 0;
        m_desk->setPricesChanged([&reloads] { ++reloads; });
        m_desk->pay(basic, 1500, 0);
        QVERIFY(waitFinished());
        QCOMPARE(reloads, 1);
        QCOMPARE(m_finished.first().state, PaymentDesk::State::notPaid);
        QVERIFY(m_finished.first().failure);
        try {
            std::rethrow_exception(m_finished.first().failure);
        } catch (const PanelException &e) {
            QCOMPARE(e.message(), PaymentDesk::priceChangedText);
        }
        QVERIFY(paymentRequests(m_panel.service->panelLog()).isEmpty());
        QCOMPARE(money(), qint64(10000));
        QCOMPARE(int(awaitTask(m_adapter->getOrders()).size()), ordersBefore);
    }

    // Records that cannot be read after the request: unknown. That trade and
    // every top-up stay held (another plan does not) until a later look at
    // the records says not paid.
    void unknownHoldsUntilTheRecordsSayNotPaid()
    {
        int reads = 0;
        bool readable = false;
        m_panel.service->route("GET", QStringLiteral("/api/v1/order"), [&reads, &readable](StandinPanelRequest &) {
            if (reads++ == 0 || readable)
                return StandinPanelReply::ok(parseJson(R"({"ret":1,"data":[]})"));
            return StandinPanelReply::fail(QStringLiteral("服务器繁忙"));
        });
        m_panel.service->route("POST", QStringLiteral("/api/v1/bob/payment/purchase"), [](StandinPanelRequest &) {
            return StandinPanelReply::ok(parseJson(R"({"ret":1,"msg":"请稍后"})"));
        });
        const PaymentDesk::Trade advanced = purchase(21, SubscriptionPeriod::monthly);
        m_desk->pay(advanced, 2500, 1);
        QVERIFY(waitFinished());
        QCOMPARE(m_finished.first().state, PaymentDesk::State::unknown);
        QVERIFY(!m_desk->undecided());
        QCOMPARE(m_desk->blockReason(advanced), std::optional<QString>(PaymentDesk::heldText));
        QCOMPARE(m_desk->blockReason(PaymentDesk::Trade::topup()), std::optional<QString>(PaymentDesk::heldText));
        QCOMPARE(m_desk->blockReason(purchase(11, SubscriptionPeriod::monthly)), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(PanelException,
                                 m_desk->pay(PaymentDesk::Trade::topup(QStringLiteral("alipay")), 2000, 1));

        // Still unreadable: still held.
        QCOMPARE(awaitTask(m_desk->recheckHeld()), QList<PaymentDesk::State>{PaymentDesk::State::unknown});
        QVERIFY(m_desk->holds(advanced));
        // Readable and nothing new: released.
        readable = true;
        QCOMPARE(awaitTask(m_desk->recheckHeld()), QList<PaymentDesk::State>{PaymentDesk::State::notPaid});
        QCOMPARE(m_desk->blockReason(advanced), std::nullopt);
        QCOMPARE(m_desk->blockReason(PaymentDesk::Trade::topup()), std::nullopt);
    }

    // Signing out while a reply is out: the desk forgets the payment at once,
    // the late reply changes nothing and nothing more is sent (no records
    // check, no page, no outcome).
    void signOutDropsTheWaiting()
    {
        const auto purchaseReply = m_panel.service->hold(QStringLiteral("/api/v1/bob/payment/purchase"));
        m_desk->pay(purchase(21, SubscriptionPeriod::monthly), 2500, 1);
        QTRY_VERIFY_WITH_TIMEOUT(purchaseReply->held() == 1, kWaitMs);
        const quint64 generation = m_desk->generation();
        m_desk->signOut();
        QVERIFY(m_desk->generation() != generation);
        QVERIFY(!m_desk->current());
        QVERIFY(!m_desk->undecided());
        m_panel.service->clearLogs();
        purchaseReply->open();
        drainEvents();
        // One more round trip: the late reply has surely come by then.
        awaitTask(m_adapter->getUserInfo());
        drainEvents();
        QCOMPARE(m_page->opened, 0);
        QVERIFY(m_finished.isEmpty());
        for (const QString &line : m_panel.service->panelLog())
            QVERIFY2(!line.contains(QLatin1String("/api/v1/order")) && !line.contains(QLatin1String("/bob/payment")),
                     qPrintable(line));
        QVERIFY(!m_desk->current());
    }
};

QTEST_GUILESS_MAIN(TestPaymentDesk)
#include "tst_payment_desk.moc"
