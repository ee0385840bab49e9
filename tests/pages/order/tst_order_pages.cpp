// The order list and the receipt over the stand-in panel: one status table
// for both screens, the receipt's rows, the list's cards and its failure
// text, paying a waiting order as that order (by page and by balance) and
// the plain failure of cancelling, which the panel cannot do.

#include "pages/order/order_detail_page.h"
#include "pages/order/order_page.h"
#include "pages/order/order_status_look.h"
#include "pages/store_fixture.h"
#include "platform/format/date_format.h"
#include "platform/gui/desktop/clipboard.h"
#include "support/drain_events.h"
#include "support/gui_body_texts.h"
#include "support/json_compare.h"
#include "widgets/busy_button.h"
#include "widgets/status_colors.h"
#include "widgets/theme.h"

#include <QScrollArea>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// One wait limit, taken from the fixture, bounds every poll in this file, so all timeouts change
// together.
constexpr int kWaitMs = StoreFixture::kWaitMs;

// Builds order 7001 with a total of 23900, which the receipt shows as "¥239.00", so totals are
// counted in hundredths of a yuan; passing std::nullopt as shop gives an order without a shop
// line.
Order orderWith(int status, std::optional<QString> shop = QStringLiteral("🚀 高级套餐 · 年付"),
                qint64 createdAt = 1709773500)
{
    Order o;
    o.id = QStringLiteral("7001");
    o.shop = std::move(shop);
    o.total = 23900;
    o.status = status;
    o.createdAt = createdAt;
    return o;
}

// Labels come back in the card's row order, so comparing against a QStringList checks both which
// rows exist and their sequence.
QStringList rowLabels(const _InvoiceCard *card)
{
    QStringList out;
    for (const _DetailRow *r : card->rows())
        out << r->label();
    return out;
}

// Returns the first row whose label matches exactly, or nullptr; callers QVERIFY the result before
// reading it.
const _DetailRow *row(const _InvoiceCard *card, const QString &label)
{
    for (const _DetailRow *r : card->rows())
        if (r->label() == label)
            return r;
    return nullptr;
}

// Searches every widget in the application rather than the page's children, so it finds sheets the
// page pointer cannot reach; a hidden widget with the same name is skipped.
QWidget *visibleNamed(const QString &name)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Each slot runs against the shared StoreFixture; Qt calls init before and cleanup after every
// slot, and once per data row for the data-driven ones.
class TestOrderPages : public QObject {
    Q_OBJECT
private:
    // Started once in initTestCase; reset before each test and its window dropped after, so no
    // page or sheet outlives a test.
    StoreFixture m_f;

    // Replaces the stack's root with the page, so every test starts from a single page at depth 1.
    template <typename P> P *show(P *page)
    {
        m_f.stack->setRoot(QStringLiteral("page"), page);
        return page;
    }
    OrderPage *loadedList()
    {
        auto *page = show(new OrderPage(m_f.container.get()));
        if (!QTest::qWaitFor([page] { return !page->loading() && page->cards().size() == 4; }, kWaitMs))
            return nullptr;
        return page;
    }
    // Opens the method chooser of a waiting card and taps row `index`.
    bool chooseMethod(_OrderCard *card, int index)
    {
        // The chooser is looked up globally by object name because it is not reachable through the
        // card's pointer.
        StoreFixture::click(card->payButton());
        QWidget *chooser = nullptr;
        if (!QTest::qWaitFor([&] { return (chooser = visibleNamed(QStringLiteral("orderPayMethodSheet"))) != nullptr; },
                             kWaitMs))
            return false;
        const QList<QPushButton *> rows = chooser->findChildren<QPushButton *>(QStringLiteral("methodRow"));
        // An index past the last method row returns false rather than indexing out of range.
        if (rows.size() <= index)
            return false;
        // Waits out the sheet's opening time plus a margin, so the click lands on a row that has
        // finished moving.
        QTest::qWait(BottomSheet::kOpenMs + 50);
        StoreFixture::click(rows.at(index));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects QStandardPaths to test locations, so anything the store writes does not touch
        // the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_f.start());
    }
    void init() { m_f.reset(); }
    void cleanup() { m_f.window.reset(); }

    // The list's chip and the receipt say the same for every status number:
    // a waiting order is never "交易失败", an unknown number never "交易成功".
    void oneStatusTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("colour"); // green, amber, error
        QTest::addColumn<bool>("payable");
        QTest::newRow("pending") << 0 << "待支付"
                                 << "待支付"
                                 << "amber" << true;
        QTest::newRow("paid") << 1 << "已支付"
                              << "交易成功"
                              << "green" << false;
        QTest::newRow("cancelled") << 2 << "已取消"
                                   << "交易失败"
                                   << "error" << false;
        QTest::newRow("completed") << 3 << "已完成"
                                   << "交易成功"
                                   << "green" << false;
        QTest::newRow("unknown number counts as pending") << 5 << "待支付"
                                                          << "待支付"
                                                          << "amber" << true;
        QTest::newRow("negative number") << -1 << "待支付"
                                         << "待支付"
                                         << "amber" << true;
    }
    void oneStatusTable()
    {
        QFETCH(int, status);
        QFETCH(QString, label);
        QFETCH(QString, headline);
        QFETCH(QString, colour);
        QFETCH(bool, payable);
        // Maps the table's colour word to the same palette entries the pages use; any word other
        // than green or amber means the theme's error colour.
        const QColor expected = colour == "green"   ? StatusColors::green()
                                : colour == "amber" ? StatusColors::amber()
                                                    : Theme::scheme().error;

        // The receipt half: headline, plus the value and colour of the "交易状态" row.
        auto *receipt = show(new OrderDetailPage(orderWith(status), m_f.container.get()));
        QCOMPARE(receipt->card()->headline(), headline);
        const _DetailRow *state = row(receipt->card(), QStringLiteral("交易状态"));
        QVERIFY(state);
        QCOMPARE(state->value(), label);
        QCOMPARE(state->colour(), std::optional<QColor>(expected));

        // The list half is built directly from the same order; both the pay and cancel buttons
        // must exist exactly when the row says payable, so status 5 and -1 behave like 0.
        _OrderCard card(orderWith(status), {}, {}, m_f.container.get());
        QCOMPARE(card.findChild<_StatusChip *>()->text(), label);
        QCOMPARE(card.payButton() != nullptr, payable);
        QCOMPARE(card.cancelButton() != nullptr, payable);
    }

    // The receipt's lines for a purchase, a top-up and an order without shop.
    void receiptRows_data()
    {
        // "-" stands for no shop because a data column cannot hold std::nullopt; receiptRows turns
        // it back.
        QTest::addColumn<QString>("shop"); // "-" for none
        QTest::addColumn<qint64>("createdAt");
        QTest::addColumn<QString>("kindLine");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("values");
        // The expected time is produced by the same DateFormat call the receipt uses, so the rows
        // do not depend on the machine's time zone.
        const QString time = DateFormat::dateTime(1709773500);
        QTest::newRow("purchase") << "🚀 高级套餐 · 年付" << qint64(1709773500) << "🚀 高级套餐 · 年付"
                                  << QStringList{"交易类型", "套餐名称", "交易时间", "交易状态", "账户"}
                                  << QStringList{"套餐购买", "🚀 高级套餐 · 年付", time, "已支付",
                                                 StandinService::demoEmail};
        // A creation time of 0 shows as "—", and a shop of "余额充值" turns both the kind line and the
        // transaction type into a top-up.
        QTest::newRow("top-up at time 0")
            << "余额充值" << qint64(0) << "余额充值"
            << QStringList{"交易类型", "套餐名称", "交易时间", "交易状态", "账户"}
            << QStringList{"余额充值", "余额充值", "—", "已支付", StandinService::demoEmail};
        // Without a shop the "套餐名称" row disappears and the kind line falls back to "套餐购买".
        QTest::newRow("no shop") << "-" << qint64(1709773500) << "套餐购买"
                                 << QStringList{"交易类型", "交易时间", "交易状态", "账户"}
                                 << QStringList{"套餐购买", time, "已支付", StandinService::demoEmail};
    }
    void receiptRows()
    {
        QFETCH(QString, shop);
        QFETCH(qint64, createdAt);
        QFETCH(QString, kindLine);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, values);
        const std::optional<QString> s = shop == "-" ? std::nullopt : std::optional<QString>(shop);
        auto *receipt = show(new OrderDetailPage(orderWith(1, s, createdAt), m_f.container.get()));
        QCOMPARE(receipt->card()->kindLine(), kindLine);
        // 23900 hundredths, divided by 100 and shown with two decimals, gives "¥239.00" in every
        // row.
        QCOMPARE(receipt->card()->amountText(), QStringLiteral("¥239.00"));
        QCOMPARE(rowLabels(receipt->card()), rows);
        QStringList shown;
        for (const _DetailRow *r : receipt->card()->rows())
            shown << r->value();
        QCOMPARE(shown, values);
    }

    // The number copies; signing out takes the account row away.
    void receiptCopyAndAccount()
    {
        auto *receipt = show(new OrderDetailPage(orderWith(3), m_f.container.get()));
        // Tapping the order-number row puts the id 7001 on the clipboard and raises the
        // confirmation snack.
        StoreFixture::click(receipt->card()->idRow());
        QCOMPARE(Clipboard::text(), QStringLiteral("7001"));
        QVERIFY(m_f.snackShows(QStringLiteral("订单号已复制")));
        // The account row is removed after the auth state changes, not at once, so the check polls
        // with QTRY.
        runTask(m_f.container->notifier(authNotifierProvider)->logout());
        QTRY_VERIFY_WITH_TIMEOUT(!rowLabels(receipt->card()).contains(QStringLiteral("账户")), kWaitMs);
    }

    // The stand-in's orders in every status, in the order received; copying
    // does not open the receipt, a tap elsewhere does.
    void orderList()
    {
        OrderPage *page = loadedList();
        QVERIFY(page);
        QStringList chips;
        for (_OrderCard *c : page->cards())
            chips << c->findChild<_StatusChip *>()->text();
        // Chips follow the panel's order exactly; the list neither sorts nor groups by status.
        QCOMPARE(chips, (QStringList{"待支付", "已支付", "已取消", "已支付"}));
        _OrderCard *pending = page->cards().first();
        QVERIFY(pending->texts().contains(QStringLiteral("¥59.90")));
        QVERIFY(pending->texts().contains(QStringLiteral("💎 旗舰套餐 · 月付")));
        // The expected date is formatted with the card's own _fmtDate, so only its presence is
        // tested, not a hard-coded format.
        QVERIFY(pending->texts().contains(
            _OrderCard::_fmtDate(QDateTime(QDate(2026, 3, 2), QTime(19, 20)).toSecsSinceEpoch())));
        // The date must appear in exactly one of the card's texts, not repeated in another line.
        QCOMPARE(pending->texts().filter(QStringLiteral("2026-03-02")).size(), 1);
        QVERIFY(pending->cancelButton() && pending->payButton());
        QVERIFY(!page->cards().at(1)->payButton());
        QCOMPARE(page->cards().last()->texts().size(), 4); // chip, date, total, number: no shop line

        // drainEvents flushes queued events so any navigation triggered by the copy would have
        // happened; depth 1 proves no receipt was pushed.
        StoreFixture::click(pending->idRow());
        QCOMPARE(Clipboard::text(), QStringLiteral("5230"));
        drainEvents();
        QCOMPARE(m_f.stack->depth(), 1);
        // Clicking 14 pixels from the top, in the middle, hits the card body rather than the id
        // row, which opens the receipt.
        QTest::mouseClick(pending, Qt::LeftButton, {}, QPoint(pending->width() / 2, 14));
        OrderDetailPage *receipt = StoreFixture::waitVisible<OrderDetailPage>();
        QVERIFY(receipt);
        QCOMPARE(receipt->card()->headline(), QStringLiteral("待支付"));
    }

    // A list that cannot be loaded: "加载失败: " and the short text; "重试" loads again.
    void loadFailure()
    {
        // Every order-list request now gets a 502 with an empty body, which the page reports as
        // "网络错误".
        m_f.panel.service->route("GET", QStringLiteral("/api/v1/order"), [](StandinPanelRequest &) {
            StandinPanelReply r;
            r.status = 502;
            r.body = Json::object();
            return r;
        });
        auto *page = show(new OrderPage(m_f.container.get()));
        QTRY_VERIFY_WITH_TIMEOUT(page->retryButton(), kWaitMs);
        QVERIFY(bodyTexts(page).contains(QStringLiteral("加载失败: 网络错误")));
        m_f.panel.service->resetRoutes();
        StoreFixture::click(page->retryButton());
        QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), 4, kWaitMs);
        // The refresh button and pulling the list both load it again.
        m_f.panel.service->clearLogs();
        StoreFixture::click(page->refreshButton());
        QTRY_VERIFY_WITH_TIMEOUT(m_f.panel.service->panelLog().contains(QStringLiteral("GET /api/v1/order")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), 4, kWaitMs);
        // Clearing the log again means the count below sees only requests made by the pull.
        m_f.panel.service->clearLogs();
        QWidget *viewport = page->scrollArea()->viewport();
        // A positive vertical angle delta of 360 scrolls up over the viewport, which the page
        // treats as a pull to reload.
        QWheelEvent up(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 360), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &up);
        // Loading starts synchronously inside the event handler, before any event loop runs.
        QVERIFY(page->loading());
        QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), 4, kWaitMs);
        // One pull issues exactly one GET, not one per wheel step.
        QCOMPARE(m_f.panel.service->panelLog().count(QStringLiteral("GET /api/v1/order")), 1);
    }

    // The panel cannot cancel an order: "返回" sends nothing, confirming
    // shows the operation's plain failure and never "订单已取消".
    void cancelSaysItCannot()
    {
        OrderPage *page = loadedList();
        QVERIFY(page);
        _OrderCard *pending = page->cards().first();
        StoreFixture::click(pending->cancelButton());
        QDialog *ask = StoreFixture::waitDialog(QStringLiteral("storeAlert"));
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QStringLiteral("取消订单"));
        // alertButton0 is "返回": it must send nothing, show no snack and leave the card idle.
        StoreFixture::click(ask->findChild<QPushButton *>(QStringLiteral("alertButton0")));
        drainEvents();
        QVERIFY(m_f.snack().isEmpty());
        QVERIFY(!pending->busy());

        StoreFixture::click(pending->cancelButton());
        ask = StoreFixture::waitDialog(QStringLiteral("storeAlert"));
        QVERIFY(ask);
        // alertButton1 confirms; the failure arrives as an error snack while the button stays
        // usable.
        StoreFixture::click(ask->findChild<QPushButton *>(QStringLiteral("alertButton1")));
        QVERIFY(m_f.snackShows(QStringLiteral("暂不支持取消订单，未支付的订单会自动失效")));
        QCOMPARE(m_f.snackKind(), SnackKind::error);
        QVERIFY(!pending->busy());
        QVERIFY(pending->cancelButton()->isEnabled());
        QCOMPARE(m_f.orders().first().status, int(OrderStatus::pending));
    }

    // "继续支付" pays that very order, by its page or from the balance; the
    // list reloads with it paid and no new order appears.
    void payAWaitingOrder_data()
    {
        // balanceAfter is in hundredths: paying through the page leaves 10000, while the balance
        // pays the first card's ¥59.90, giving 10000 - 5990 = 4010.
        QTest::addColumn<int>("method"); // row of the chooser: 0 balance, 1 支付宝
        QTest::addColumn<qint64>("balanceAfter");
        QTest::newRow("through its page") << 1 << qint64(10000);
        QTest::newRow("from the balance") << 0 << qint64(10000 - 5990);
    }
    void payAWaitingOrder()
    {
        QFETCH(int, method);
        QFETCH(qint64, balanceAfter);
        // Resets the fixture with "100", which makes m_f.money() 10000 in the page-payment row,
        // where no money leaves the balance.
        m_f.reset(QStringLiteral("100"));
        OrderPage *page = loadedList();
        QVERIFY(page);
        QVERIFY(chooseMethod(page->cards().first(), method));
        // The page route goes through the channel dialog and the simulated payment page; the
        // balance route pays straight from the chooser.
        if (method == 1) {
            QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
            QVERIFY(dialog);
            StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("alipay")));
            _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
            QVERIFY(sheet);
            StoreFixture::pressPay(sheet);
        }
        QVERIFY(m_f.snackShows(QStringLiteral("支付成功！")));
        const QString path =
            method == 1 ? QStringLiteral("/api/v1/bob/payment/purchase") : QStringLiteral("/api/v1/bob/payment/wallet");
        const Json body = m_f.panel.service->lastBody(path);
        // The request carries the existing order's id 5230 and neither shopid nor price, so the
        // panel pays that order instead of creating another.
        QCOMPARE(body.value("orderid", Json()), Json(5230));
        QVERIFY(!body.contains("shopid"));
        QVERIFY(!body.contains("price"));
        // Still four cards with the first one paid shows the list reloaded in place and no new
        // order was added.
        QTRY_VERIFY_WITH_TIMEOUT(page->cards().size() == 4 && page->cards().first()->status() == OrderStatus::paid,
                                 kWaitMs);
        QCOMPARE(page->cards().first()->order().id, QStringLiteral("5230"));
        QCOMPARE(m_f.money(), balanceAfter);
    }

    // The page closed and the order list cannot be read: the card stays busy
    // while it is asked for, says the outcome is unknown and does not offer
    // the same order again; the list reloads, and fails, so no card remains.
    void outcomeUnknown()
    {
        OrderPage *page = loadedList();
        QVERIFY(page);
        // A QPointer goes null if the reload destroys the card, so the busy check fails cleanly
        // instead of reading freed memory.
        QPointer<_OrderCard> card(page->cards().first());
        QVERIFY(chooseMethod(card, 1));
        QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("alipay")));
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        // hold keeps order-list requests waiting, and the route set after it makes them fail once
        // they are released.
        const auto orders = m_f.panel.service->hold(QStringLiteral("/api/v1/order"));
        m_f.panel.service->route("GET", QStringLiteral("/api/v1/order"), [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("服务器繁忙"));
        });
        StoreFixture::click(sheet->closeButton());
        // At least one held request shows the page is asking for the outcome; the card must be
        // busy and unpayable during that wait.
        QTRY_VERIFY_WITH_TIMEOUT(orders->held() >= 1, kWaitMs);
        QVERIFY(card && card->busy());
        QVERIFY(!card->payButton()->isEnabled());
        // Releasing the held requests lets them receive the failure, which produces the "unknown
        // outcome" snack and an empty list with a retry button.
        orders->open();
        QVERIFY(m_f.snackShows(QStringLiteral("支付结果暂时无法确认，请稍后在订单页查看")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && page->retryButton(), kWaitMs);
        QVERIFY(page->cards().isEmpty());
    }

    // A waiting top-up is paid through a payment channel only: the balance
    // is not offered for money going into the balance.
    void topupOrderOffersNoBalance()
    {
        // The top-up adds a fifth, pending order that the list shows first.
        runTask(m_f.adapter->topup(QStringLiteral("alipay"), YuanAmount::fromFen(2000)));
        auto *page = show(new OrderPage(m_f.container.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && page->cards().size() == 5, kWaitMs);
        _OrderCard *topup = page->cards().first();
        QVERIFY(topup->order().isTopup());
        QCOMPARE(topup->status(), OrderStatus::pending);
        StoreFixture::click(topup->payButton());
        QWidget *chooser = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chooser = visibleNamed(QStringLiteral("orderPayMethodSheet"))) != nullptr, kWaitMs);
        QStringList names;
        for (QPushButton *row : chooser->findChildren<QPushButton *>(QStringLiteral("methodRow")))
            for (QLabel *l : row->findChildren<QLabel *>())
                if (!l->text().isEmpty() && l->text().size() > 1)
                    names << l->text();
        QVERIFY2(!names.contains(QStringLiteral("余额支付")), qPrintable(names.join(QLatin1Char(','))));
        // Two method rows remain, the payment channels, with the balance row left out.
        QCOMPARE(chooser->findChildren<QPushButton *>(QStringLiteral("methodRow")).size(), 2);
    }

    // A page closed without paying: the order stays waiting, the card says so.
    void payPageClosedEarly()
    {
        OrderPage *page = loadedList();
        QVERIFY(page);
        QVERIFY(chooseMethod(page->cards().first(), 1));
        QDialog *dialog = StoreFixture::waitDialog(QStringLiteral("epayChannelDialog"));
        QVERIFY(dialog);
        // Choosing "wxpay" in the dialog sends type "wechat" in the purchase request.
        StoreFixture::click(dialog->findChild<QPushButton *>(QStringLiteral("wxpay")));
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        QCOMPARE(
            m_f.panel.service->lastBody(QStringLiteral("/api/v1/bob/payment/purchase")).value("type", std::string()),
            std::string("wechat"));
        // Closing the payment page without paying gives the "not finished" snack, clears the
        // card's busy state, and leaves the order pending.
        StoreFixture::click(sheet->closeButton());
        QVERIFY(m_f.snackShows(QStringLiteral("支付未完成，可稍后在订单页面查看")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->cards().first()->busy(), kWaitMs);
        QCOMPARE(m_f.orders().first().status, int(OrderStatus::pending));
    }
};

// QTEST_MAIN supplies main() and runs every private slot; the moc include is required because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestOrderPages)
#include "tst_order_pages.moc"
