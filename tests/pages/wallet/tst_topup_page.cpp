// The top-up page over the stand-in panel and its cashier page: what the
// custom field keeps and what it is worth, the amount and channel as they
// reach the panel, and the outcome, which only the panel's balance decides
// (paid, page closed early, request refused, a reply without a page).

#include "pages/store_fixture.h"
#include "pages/wallet/topup_page.h"
#include "widgets/busy_button.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr int kWaitMs = StoreFixture::kWaitMs;
const QString kTopupPath = QStringLiteral("/api/v1/bob/payment/topup");

} // namespace

class TestTopupPage : public QObject {
    Q_OBJECT
private:
    StoreFixture m_f;

    // The page pushed over a root page, as the profile menu opens it.
    TopupPage *open()
    {
        m_f.stack->setRoot(QStringLiteral("root"), new QWidget);
        auto *page = new TopupPage(m_f.container.get());
        m_f.stack->push(page);
        return page;
    }
    // Types `text` key by key, as a keyboard or an input method sends it.
    static void typeCustom(TopupPage *page, const QString &text)
    {
        page->chooseCustom();
        page->customField()->clear();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(page->customField(), &press);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_f.start());
    }
    void init() { m_f.reset(); }
    void cleanup() { m_f.window.reset(); }

    void opensOnTwentyYuan()
    {
        TopupPage *page = open();
        QCOMPARE(page->submitButton()->text(), QStringLiteral("确认充值 ¥20.00"));
        QVERIFY(page->submitButton()->isEnabled());
        QVERIFY(page->amountChips().at(1)->isChecked());
        QCOMPARE(page->channel(), QStringLiteral("alipay"));
        QVERIFY(!page->customField()->isVisible());
        QCOMPARE(page->balanceCard()->amountText(), QStringLiteral("¥19.99"));
    }

    // A tap anywhere on a channel's row chooses it.
    void channelRows()
    {
        TopupPage *page = open();
        const QList<QWidget *> rows = page->findChildren<QWidget *>(QStringLiteral("channelTile"));
        QCOMPARE(rows.size(), 2);
        QTest::mouseClick(rows.at(1), Qt::LeftButton, {}, QPoint(rows.at(1)->width() / 3, rows.at(1)->height() / 2));
        QCOMPARE(page->channel(), QStringLiteral("wechat"));
        QTest::mouseClick(rows.at(0), Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(page->channel(), QStringLiteral("alipay"));
    }

    // What the field keeps of a typed text, and whether it is an amount:
    // positive, at most two decimals, from 1 to 9999 yuan.
    void customAmount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("button"); // "确认充值" alone: no amount, disabled
        QTest::newRow("empty") << ""
                               << ""
                               << "确认充值";
        QTest::newRow("zero") << "0"
                              << "0"
                              << "确认充值";
        QTest::newRow("below one") << "0.5"
                                   << "0.5"
                                   << "确认充值";
        QTest::newRow("one") << "1"
                             << "1"
                             << "确认充值 ¥1.00";
        QTest::newRow("two decimals") << "19.99"
                                      << "19.99"
                                      << "确认充值 ¥19.99";
        QTest::newRow("the most") << "9999"
                                  << "9999"
                                  << "确认充值 ¥9999.00";
        QTest::newRow("above the most") << "9999.5"
                                        << "9999.5"
                                        << "确认充值";
        QTest::newRow("fifth digit not taken") << "12345"
                                               << "1234"
                                               << "确认充值 ¥1234.00";
        QTest::newRow("third decimal not taken") << "1.234"
                                                 << "1.23"
                                                 << "确认充值 ¥1.23";
        QTest::newRow("second point not taken") << "1.2.3"
                                                << "1.23"
                                                << "确认充值 ¥1.23";
        QTest::newRow("letters not taken") << "1a2"
                                           << "12"
                                           << "确认充值 ¥12.00";
        QTest::newRow("minus not taken") << "-5"
                                         << "5"
                                         << "确认充值 ¥5.00";
        QTest::newRow("exponent not taken") << "1e3"
                                            << "13"
                                            << "确认充值 ¥13.00";
        QTest::newRow("wide digits not taken") << "２０"
                                               << ""
                                               << "确认充值";
        QTest::newRow("point first") << ".5"
                                     << ".5"
                                     << "确认充值";
        QTest::newRow("point last") << "20."
                                    << "20."
                                    << "确认充值 ¥20.00";
    }
    void customAmount()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, button);
        TopupPage *page = open();
        typeCustom(page, typed);
        QCOMPARE(page->customField()->text(), kept);
        QCOMPARE(page->submitButton()->text(), button);
        const bool valid = button != QStringLiteral("确认充值");
        QCOMPARE(page->submitButton()->isEnabled(), valid);
        QCOMPARE(page->customHint()->isVisible(), !valid && !kept.isEmpty());
        for (QPushButton *chip : page->amountChips().mid(0, TopupPage::kPresetsFen.size()))
            QVERIFY(!chip->isChecked());
        // A preset keeps the text; "自定义" again reads it again.
        page->choosePreset(600);
        QCOMPARE(page->submitButton()->text(), QStringLiteral("确认充值 ¥6.00"));
        QVERIFY(page->submitButton()->isEnabled());
        page->chooseCustom();
        QCOMPARE(page->customField()->text(), kept);
        QCOMPARE(page->submitButton()->text(), button);
    }

    // Pasted text is cut the same way as typed text.
    void pastedText()
    {
        TopupPage *page = open();
        page->chooseCustom();
        page->customField()->insert(QStringLiteral("0.30000000000000004"));
        QCOMPARE(page->customField()->text(), QStringLiteral("0.30"));
        QVERIFY(!page->submitButton()->isEnabled());
    }

    // The amount reaches the panel as the decimal of its fen and the channel
    // as the panel's payment configuration names it.
    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("custom"); // "" for the preset 20
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("amount");
        QTest::newRow("preset") << ""
                                << "alipay"
                                << "20";
        QTest::newRow("one decimal") << "19.9"
                                     << "wechat"
                                     << "19.9";
        QTest::newRow("two decimals") << "68.01"
                                      << "alipay"
                                      << "68.01";
        QTest::newRow("zero decimals written") << "1.10"
                                               << "wechat"
                                               << "1.1";
        QTest::newRow("the most") << "9999"
                                  << "alipay"
                                  << "9999";
    }
    void requestOnTheWire()
    {
        QFETCH(QString, custom);
        QFETCH(QString, channel);
        QFETCH(QString, amount);
        TopupPage *page = open();
        page->chooseChannel(channel);
        if (!custom.isEmpty())
            typeCustom(page, custom);
        StoreFixture::click(page->submitButton());
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        const Json body = m_f.panel.service->lastBody(kTopupPath);
        QCOMPARE(QString::fromStdString(body.value("amount", Json()).dump()), amount);
        QCOMPARE(QString::fromStdString(body.value("type", std::string())), channel);
        StoreFixture::click(sheet->closeButton());
        QVERIFY(m_f.snackShows(QStringLiteral("支付未完成，请稍后在我的页面刷新余额")));
    }

    // Paid through the cashier: the balance rose by exactly the amount, the
    // login state shows it, the page says so and closes.
    void paid()
    {
        TopupPage *page = open();
        QPointer<TopupPage> guard(page);
        typeCustom(page, QStringLiteral("19.9"));
        const qint64 before = m_f.money();
        StoreFixture::click(page->submitButton());
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        StoreFixture::pressPay(sheet);
        QVERIFY(m_f.snackShows(QStringLiteral("充值成功！余额已到账")));
        QCOMPARE(m_f.snackKind(), SnackKind::success);
        QTRY_VERIFY_WITH_TIMEOUT(!guard || m_f.stack->top() != guard, kWaitMs);
        QCOMPARE(m_f.money(), before + 1990);
        QCOMPARE(m_f.container->read(authNotifierProvider).value().user->balance, before + 1990);
    }

    // The cashier closed before paying: nothing counts as paid, the page stays.
    void closedEarly()
    {
        TopupPage *page = open();
        const qint64 before = m_f.money();
        StoreFixture::click(page->submitButton());
        QVERIFY(!page->submitButton()->isEnabled());
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        StoreFixture::click(sheet->closeButton());
        QVERIFY(m_f.snackShows(QStringLiteral("支付未完成，请稍后在我的页面刷新余额")));
        QCOMPARE(m_f.stack->top(), page);
        QTRY_VERIFY_WITH_TIMEOUT(page->submitButton()->isEnabled(), kWaitMs);
        QCOMPARE(m_f.money(), before);
        QCOMPARE(page->balanceCard()->amountText(), QStringLiteral("¥19.99"));
    }

    // The cashier closed and the balance cannot be read afterwards: that is
    // no "not paid"; the page says the outcome is unknown and stays busy
    // until it is known.
    void outcomeUnknown()
    {
        TopupPage *page = open();
        StoreFixture::click(page->submitButton());
        _WindowsPaymentSheet *sheet = StoreFixture::waitPaymentPage();
        QVERIFY(sheet);
        const auto info = m_f.panel.service->hold(QStringLiteral("/api/v1/getuserinfo"));
        m_f.panel.service->route("GET", QStringLiteral("/api/v1/getuserinfo"), [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("服务器繁忙"));
        });
        StoreFixture::click(sheet->closeButton());
        QTRY_VERIFY_WITH_TIMEOUT(info->held() >= 1, kWaitMs);
        QVERIFY(!page->submitButton()->isEnabled());
        info->open();
        QVERIFY(m_f.snackShows(QStringLiteral("支付结果暂时无法确认，请稍后在订单页查看")));
        QCOMPARE(m_f.stack->top(), page);
    }

    // The panel refuses the request: the "充值失败" alert with its message;
    // amount and channel stay as chosen.
    void refused()
    {
        m_f.panel.service->route("POST", kTopupPath, [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("充值通道维护中"));
        });
        TopupPage *page = open();
        page->chooseChannel(QStringLiteral("wechat"));
        page->choosePreset(6800);
        StoreFixture::click(page->submitButton());
        QDialog *alert = StoreFixture::waitDialog(QStringLiteral("storeAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("充值失败"));
        QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("alertText"))->text(), QStringLiteral("充值通道维护中"));
        StoreFixture::click(alert->findChild<QPushButton *>(QStringLiteral("alertButton0")));
        QTRY_VERIFY_WITH_TIMEOUT(page->submitButton()->isEnabled(), kWaitMs);
        QCOMPARE(page->submitButton()->text(), QStringLiteral("确认充值 ¥68.00"));
        QCOMPARE(page->channel(), QStringLiteral("wechat"));
        QVERIFY(!StoreFixture::visible<_WindowsPaymentSheet>());
    }

    // A reply without a payment page: the login state is refreshed and the
    // panel's message shown; the page stays.
    void replyWithoutPage()
    {
        m_f.panel.service->route("POST", kTopupPath, [](StandinPanelRequest &r) {
            r.account->money = QStringLiteral("39.99");
            return StandinPanelReply::ok(Json{{"ret", 1}, {"msg", "请联系客服充值"}});
        });
        TopupPage *page = open();
        StoreFixture::click(page->submitButton());
        QVERIFY(m_f.snackShows(QStringLiteral("请联系客服充值")));
        QCOMPARE(page->balanceCard()->amountText(), QStringLiteral("¥39.99"));
        QCOMPARE(m_f.stack->top(), page);
        QTRY_VERIFY_WITH_TIMEOUT(page->submitButton()->isEnabled(), kWaitMs);
    }
};

QTEST_MAIN(TestTopupPage)
#include "tst_topup_page.moc"
