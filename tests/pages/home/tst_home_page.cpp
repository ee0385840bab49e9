/*
 * Widget tests of HomePage. Each test builds a HomeSetup, usually with an account from account(),
 * and wraps it in Home, which makes the page over a PageFixture whose container carries the
 * setup's overrides. The test waits with QTRY for the asynchronous providers to settle, then reads
 * the page through its accessors and named children. It drives the page by clicks, by a wheel
 * event, and through fixture adapter hooks whose coroutines decide what the check-in and user-info
 * requests return. The checkout and notice-panel openers are static hooks on HomePage, which
 * cleanup() clears after each test.
 */
#include <QtTest>

#include "home_fixture.h"
#include "pages/home/check_in_row.h"
#include "pages/home/home_page.h"
#include "pages/home/tunnel_card.h"
#include "platform/errors/panel_exception.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "widgets/theme.h"

// The home tab's cards from the login state: which cards show, their texts
// and colours, the renewal branches and the check-in row.
class TestHomePage : public QObject {
    Q_OBJECT

    static AuthState account(std::optional<qint64> expiredAt, qint64 used, qint64 total,
                             std::optional<qint64> planId = std::nullopt,
                             std::optional<QString> planName = std::nullopt)
    {
        // Splits used into upload and download with the odd byte in download, so u + d equals used
        // exactly (301 → 150 + 151).
        AuthState a;
        a.loggedIn = true;
        UserInfo u;
        u.expiredAt = expiredAt;
        u.planId = planId;
        u.planName = planName;
        a.user = u;
        SubscribeInfo s;
        s.u = used / 2;
        s.d = used - used / 2;
        s.transferEnable = total;
        s.resetDay = 15;
        a.subscribeInfo = s;
        return a;
    }

    // Sets at most one price: yearPrice alone for yearlyOnly, monthPrice alone otherwise, and
    // neither when priced is false; this gives renewal its three plan kinds.
    static Plan plan(qint64 id, const QString &name, bool yearlyOnly, bool priced = true)
    {
        Plan p;
        p.id = id;
        p.name = name;
        if (priced) {
            if (yearlyOnly)
                p.yearPrice = 9900;
            else
                p.monthPrice = 1000;
        }
        return p;
    }

    struct Home {
        PageFixture f;
        HomePage *page;
        // The fixture is built from the overrides before the page exists, so the page is created
        // on a container that already holds them; the page then becomes the stack's root.
        explicit Home(const HomeSetup &s) : f(s.overrides())
        {
            page = new HomePage(nullptr, f.container.get());
            f.stack->setRoot(QStringLiteral("home"), page);
        }
    };

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Clears the static openers after every test, so a hook capturing a finished test's locals by
    // reference is never called later.
    void cleanup()
    {
        HomePage::setCheckoutOpener({});
        HomePage::setNoticePanelOpener({});
    }

    void cards_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("subscribe");
        QTest::addColumn<QString>("traffic"); // empty: no traffic card
        QTest::addColumn<QString>("rest");
        // A zero quota shows the no-subscription card and no traffic card. 1 GiB of 3 GiB leaves
        // 2.00GB at 33.3 %, and 300 of 200 bytes leaves 0B and caps at 100.0 %.
        QTest::newRow("no quota") << qint64(0) << qint64(0) << false << ""
                                  << "";
        QTest::newRow("a third used") << qint64(1073741824) << qint64(3221225472) << true << "1.00GB / 3.00GB"
                                      << "剩余 2.00GB  ·  已用 33.3%";
        QTest::newRow("over the quota") << qint64(300) << qint64(200) << true << "300B / 200B"
                                        << "剩余 0B  ·  已用 100.0%";
    }
    void cards()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(bool, subscribe);
        QFETCH(QString, traffic);
        QFETCH(QString, rest);
        HomeSetup s;
        s.auth = account(std::nullopt, used, total);
        Home h(s);
        // Cards are read only after the spinner is gone, since it hides the page while the account
        // loads.
        QTRY_VERIFY(!h.page->showsSpinner());
        QCOMPARE(h.page->subscribeCard() != nullptr, subscribe);
        QCOMPARE(h.page->noSubscribeCard() != nullptr, !subscribe);
        QCOMPARE(h.page->trafficCard() != nullptr, !traffic.isEmpty());
        const QStringList texts = h.page->visibleTexts();
        if (!subscribe)
            QVERIFY(texts.contains(QStringLiteral("暂无有效套餐，前往「商店」购买")));
        else {
            // With no end date the card shows the permanent text, and resetDay 15 from account()
            // gives the monthly reset line.
            QVERIFY(texts.contains(QStringLiteral("永久有效")));
            QVERIFY(texts.contains(QStringLiteral("当前套餐")));
            QVERIFY(texts.contains(QStringLiteral("每月15日重置")));
        }
        if (!traffic.isEmpty()) {
            QVERIFY2(texts.contains(traffic), qPrintable(texts.join('|')));
            QVERIFY2(texts.contains(rest), qPrintable(texts.join('|')));
        }
        // Over a positive quota the bar is full and uses the error colour; a zero quota has no bar
        // to check.
        if (used > total && total > 0) {
            auto *bar = h.page->trafficCard()->findChild<QProgressBar *>();
            QCOMPARE(bar->value(), bar->maximum());
            QCOMPARE(bar->property("fillColor").value<QColor>(), Theme::scheme().error);
        }
    }

    // The bar's fill: primary up to 0.7, orange above it, the error colour above 0.9.
    void trafficBar_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<int>("value"); // of 1000
        QTest::addColumn<QColor>("fill");
        const QColor orange(0xFF, 0x98, 0x00);
        // With a quota of 100, using n bytes gives a ratio of n / 100 and a bar value of n × 10
        // out of 1000. The rows at exactly 0.7 and 0.9 keep the lower colour.
        QTest::newRow("empty") << qint64(0) << 0 << Theme::scheme().primary;
        QTest::newRow("exactly 0.7") << qint64(70) << 700 << Theme::scheme().primary;
        QTest::newRow("0.71") << qint64(71) << 710 << orange;
        QTest::newRow("exactly 0.9") << qint64(90) << 900 << orange;
        QTest::newRow("0.91") << qint64(91) << 910 << Theme::scheme().error;
    }
    void trafficBar()
    {
        QFETCH(qint64, used);
        QFETCH(int, value);
        QFETCH(QColor, fill);
        HomeSetup s;
        s.auth = account(std::nullopt, used, 100);
        Home h(s);
        QTRY_VERIFY(h.page->trafficCard());
        auto *bar = h.page->trafficCard()->findChild<QProgressBar *>(QStringLiteral("trafficBar"));
        QCOMPARE(bar->value(), value);
        QCOMPARE(bar->property("fillColor").value<QColor>(), fill);
    }

    // Side margins: centred 680 wide on a wide window, 16 on a narrow one, where
    // the column (long node name and all) still fits without scrolling sideways.
    void margins_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest window") << 480;
        QTest::newRow("wide window") << 1280;
    }
    void margins()
    {
        QFETCH(int, width);
        HomeSetup s;
        s.auth = account(std::nullopt, 0, 100);
        Home h(s);
        // A very long node name would push the column wider if its label did not give way; the
        // last two checks make sure it does not.
        h.f.container->set(
            selectedServerProvider,
            std::optional<Server>(
                server(3, QStringLiteral("香港 IPLC 专线 01 | 高速 | 游戏加速 | 流媒体解锁 | 低延迟 | 备用线路 A"))));
        // The stack is resized with the window so the page takes the width under test.
        h.f.window.resize(width, 560);
        h.f.stack->resize(h.f.window.size());
        auto *scroll = h.page->findChild<QScrollArea *>();
        QTRY_VERIFY(h.page->subscribeCard());
        QTRY_COMPARE(h.page->width(), width);
        // Lets the resize and layout events run before the viewport width is read.
        QApplication::processEvents();
        const int viewport = scroll->viewport()->width();
        // For a viewport of 1000, (1000 − 680) / 2 = 160 on each side leaves a 680-wide card; at
        // or below 680 the margin is 16.
        const int side = viewport > 680 ? (viewport - 680) / 2 : 16;
        QTRY_COMPARE(h.page->tunnelCard()->x(), side);
        QCOMPARE(h.page->tunnelCard()->width(), viewport - 2 * side);
        // The failure message prints the content width, which must match the viewport with no
        // horizontal scroll bar.
        QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(QString::number(scroll->widget()->width())));
        QCOMPARE(scroll->widget()->width(), viewport);
    }

    void expiredOneSecondAgo()
    {
        HomeSetup s;
        // One second in the past, with plan id 5 and no plan name on the account.
        const qint64 past = QDateTime::currentSecsSinceEpoch() - 1;
        s.auth = account(past, 0, 100, 5);
        s.extra << overrideWith(plansProvider, QList<Plan>{plan(5, QStringLiteral("高级版"), false)});
        Home h(s);
        QTRY_VERIFY(h.page->subscribeCard());
        auto *expiry = h.page->subscribeCard()->findChild<QLabel *>(QStringLiteral("expiryLine"));
        QVERIFY(expiry->text().startsWith(QStringLiteral("已于 ")));
        QVERIFY(expiry->text().endsWith(QStringLiteral(" 到期")));
        // The expiry line carries the error colour's name in its style sheet.
        QVERIFY(expiry->styleSheet().contains(Theme::scheme().error.name()));
        // The plan name comes from the plan list when the account has none.
        QTRY_COMPARE(h.page->subscribeCard()->findChild<QLabel *>(QStringLiteral("planTitle"))->text(),
                     QStringLiteral("高级版"));
    }

    void renewal_data()
    {
        QTest::addColumn<int>("planId");   // -1: none
        QTest::addColumn<int>("planKind"); // 0 monthly, 1 yearly only, 2 unpriced
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("message");
        using K = RenewalChoice::Kind;
        // No plan id does nothing. An id missing from the list sends the user to the shop. A
        // listed plan checks out monthly with a month price and yearly with only a year price, and
        // with no price it shows the no-period message.
        QTest::newRow("no plan id") << -1 << 0 << int(K::nothing) << 0 << "";
        QTest::newRow("plan not listed") << 99 << 0 << int(K::noPlan) << 0 << "请前往「商店」页面选择套餐续费";
        QTest::newRow("monthly first") << 5 << 0 << int(K::checkout) << int(SubscriptionPeriod::monthly) << "";
        QTest::newRow("yearly only") << 5 << 1 << int(K::checkout) << int(SubscriptionPeriod::yearly) << "";
        QTest::newRow("no priced period") << 5 << 2 << int(K::noPeriod) << 0 << "该套餐暂无可购买周期";
    }
    void renewal()
    {
        QFETCH(int, planId);
        QFETCH(int, planKind);
        QFETCH(int, kind);
        QFETCH(int, period);
        QFETCH(QString, message);
        const QList<Plan> plans = {plan(5, QStringLiteral("p"), planKind == 1, planKind != 2)};
        const auto choice = HomePage::renewalFor(planId < 0 ? std::nullopt : std::optional<qint64>(planId), plans);
        QCOMPARE(int(choice.kind), kind);
        QCOMPARE(choice.message, message);
        // The period is checked only for checkout; the other rows carry 0 there.
        if (choice.kind == RenewalChoice::Kind::checkout)
            QCOMPARE(int(choice.period), period);

        // Through the button: the notification, or the checkout page.
        HomeSetup s;
        s.auth = account(std::nullopt, 0, 100, planId < 0 ? std::nullopt : std::optional<qint64>(planId));
        s.extra << overrideWith(plansProvider, plans);
        Home h(s);
        QTRY_VERIFY(h.page->subscribeCard());
        // Waits until the plan list has loaded, so the button acts on the listed plans.
        QTRY_VERIFY(h.f.container->read(plansProvider).hasValue());
        std::optional<SubscriptionPeriod> opened;
        // Captures opened by reference, which is why cleanup() drops the hook once the test ends.
        HomePage::setCheckoutOpener([&](QWidget *, Plan, SubscriptionPeriod p) { opened = p; });
        h.page->subscribeCard()->findChild<QPushButton *>(QStringLiteral("renewButton"))->click();
        // The notice text equals the message, which is empty for no plan id and for checkout; the
        // opener runs only for a checkout choice.
        QCOMPARE(h.f.snack(), message);
        QCOMPARE(opened.has_value(), kind == int(RenewalChoice::Kind::checkout));
    }

    void checkIn_data()
    {
        QTest::addColumn<int>("outcome"); // 0 success, 1 refusal naming 签到, 2 other failure
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("snackKind");
        // A refusal whose text names 签到 counts as already checked in and gets a plain notice. Any
        // other failure leaves the row unchecked and shows an error notice.
        QTest::newRow("success") << 0 << "签到成功，获得 100MB" << true << int(SnackKind::plain);
        QTest::newRow("already") << 1 << "今日已签到" << true << int(SnackKind::plain);
        QTest::newRow("other failure") << 2 << "服务器繁忙" << false << int(SnackKind::error);
    }
    void checkIn()
    {
        QFETCH(int, outcome);
        QFETCH(QString, shown);
        QFETCH(bool, checked);
        QFETCH(int, snackKind);
        HomeSetup s;
        s.auth = account(std::nullopt, 0, 100);
        Home h(s);
        // The check-in call waits 20 ms before it answers, which keeps the row loading long enough
        // to observe; a failure carries the text to show.
        h.f.adapter->onCheckIn = [outcome, shown]() -> QCoro::Task<QString> {
            co_await pause(20);
            if (outcome != 0)
                throw PanelException(shown);
            co_return shown;
        };
        QTRY_VERIFY(h.page->checkInRow());
        auto *row = static_cast<_CheckInRow *>(h.page->checkInRow());
        QVERIFY(!row->checkedIn());
        row->button()->click();
        // Right after the click the call is still inside its 20 ms pause, so the row must be
        // loading.
        QVERIFY(row->loading());
        QTRY_VERIFY(!row->loading());
        QCOMPARE(row->checkedIn(), checked);
        QCOMPARE(h.f.snack(), shown);
        QCOMPARE(int(h.f.snackKind()), snackKind);
        // The button hides only once checked in, so after a failure it stays available.
        QCOMPARE(row->button()->isVisibleTo(row), !checked);
    }

    void bell_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("dot");
        QTest::newRow("all read") << 0 << false;
        QTest::newRow("three unread") << 3 << true;
    }
    void bell()
    {
        QFETCH(int, unread);
        QFETCH(bool, dot);
        HomeSetup s;
        s.auth = account(std::nullopt, 0, 100);
        // Added through extra, after the default zero count HomeSetup sets when no notices are
        // given.
        s.extra << overrideWith(unreadTgNoticeCountProvider, unread);
        Home h(s);
        QCOMPARE(h.page->bell()->toolTip(), QStringLiteral("通知"));
        // Read without waiting, so the dot must follow the overridden count as soon as the page
        // exists.
        QCOMPARE(h.page->bellDot(), dot);
        QCOMPARE(h.page->bell()->findChild<QLabel *>(QStringLiteral("unreadDot"))->isVisibleTo(h.page->bell()), dot);
        int opened = 0;
        HomePage::setNoticePanelOpener([&](QWidget *) { ++opened; });
        h.page->bell()->click();
        // One click opens the notice panel exactly once.
        QCOMPARE(opened, 1);
    }

    // Only a load without any subscription data yet hides the page behind the spinner.
    void spinner_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("knownInfo");
        QTest::addColumn<bool>("spinner");
        QTest::newRow("loading, nothing known") << true << false << true;
        QTest::newRow("reloading, data known") << true << true << false;
        QTest::newRow("loaded without data") << false << false << false;
    }
    void spinner()
    {
        QFETCH(bool, loading);
        QFETCH(bool, knownInfo);
        QFETCH(bool, spinner);
        HomeSetup s;
        AuthState a = account(std::nullopt, 0, 100);
        // Dropping subscribeInfo gives an account loaded without any subscription data.
        if (!knownInfo)
            a.subscribeInfo.reset();
        s.auth = a;
        Home h(s);
        // Waits for the first auth value, so setLoading marks a reload of a settled state.
        QTRY_VERIFY(h.f.container->read(authNotifierProvider).hasValue());
        if (loading)
            h.f.container->notifier(authNotifierProvider)->setLoading();
        QTRY_COMPARE(h.page->showsSpinner(), spinner);
        // While the spinner shows, the bell and the tunnel card are hidden.
        QCOMPARE(h.page->bell()->isVisibleTo(h.page), !spinner);
        QCOMPARE(h.page->tunnelCard()->isVisibleTo(h.page), !spinner);
    }

    // Scrolling up at the top refreshes; the indicator stays up until the
    // refresh returns, and a failed refresh leaves the cards as they were.
    void pullToRefresh()
    {
        HomeSetup s;
        s.auth = account(std::nullopt, 1024, 4096);
        Home h(s);
        QTRY_VERIFY(h.page->trafficCard());
        int asked = 0;
        // Every user-info request is counted, waits 50 ms and then fails.
        h.f.adapter->onUserInfo = [&asked]() -> QCoro::Task<UserInfo> {
            ++asked;
            co_await pause(50);
            throw PanelException(QStringLiteral("网络不可用"));
        };
        QWidget *viewport = h.page->findChild<QScrollArea *>()->viewport();
        // A positive vertical angle delta of 360 is a scroll up over the viewport of a freshly
        // built page.
        QWheelEvent up(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 360), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event synchronously, so the refresh has started by the next line.
        QCoreApplication::sendEvent(viewport, &up);
        QVERIFY(h.page->refreshing());
        QVERIFY(h.page->refreshIndicatorShown());
        QTRY_VERIFY(!h.page->refreshing());
        QVERIFY(!h.page->refreshIndicatorShown());
        // One wheel event makes exactly one request, and after the failure the card still shows
        // 1024 / 4096 bytes as 1.0KB / 4.0KB.
        QCOMPARE(asked, 1);
        QVERIFY(h.page->visibleTexts().contains(QStringLiteral("1.0KB / 4.0KB")));
    }
};

// These tests build widgets, so they need a full QApplication.
QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
