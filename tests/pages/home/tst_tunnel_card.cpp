/*
 * Drives the home tab's connect card against a scripted tunnel engine and checks which engine call
 * each tap makes, with which arguments, and what the card then shows. Each test builds a Card: a
 * PageFixture made from a HomeSetup's overrides, with a TunnelCard set as the stack's root.
 * Provider values are then set through the fixture's container, and the engine's status is changed
 * through s.tunnel->setState or tick. A connect reaches the engine only after the settings are
 * read asynchronously, so results are awaited with QTRY and drainEvents. Two helpers sit beside
 * the tests: FailingTunnel, whose connect is recorded and then ends in an error, and
 * RebuildCounter, which logs layout and restyling events across a window.
 */
#include <QtTest>

#include "home_fixture.h"
#include "pages/home/connect_action.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_format.h"
#include "pages/home/node_bar.h"
#include "pages/home/speed_chart.h"
#include "pages/home/tunnel_card.h"

#include "support/drain_events.h"
#include "support/gui_paint_counter.h"
#include "support/run_task.h"
#include "widgets/theme.h"
#include "widgets/ticker_label.h"

#include <QPointer>
#include <QPushButton>

namespace {

// An engine whose connect is recorded and then fails, so the button can be
// pressed again.
class FailingTunnel : public ClockTunnel {
public:
    // The base connect is awaited first, so the call lands in the engine's connects list. The
    // status is then set to error with "core refused", which leaves the button tappable again.
    // pressWhileReadingTheSettings checks both the recorded call and the error status.
    QCoro::Task<void> connect(Server server, ConnectRequest request) override
    {
        co_await ClockTunnel::connect(std::move(server), std::move(request));
        setState(TunnelStatus::error, std::nullopt, QStringLiteral("core refused"));
    }
};

// Counts, for every widget of a window, the events that mean a widget was
// restyled, laid out again, resized, moved, shown, hidden or given children.
class RebuildCounter : public QObject {
public:
    // The filter is installed on the window and on every descendant that exists now. Widgets
    // created later are not watched; ticksChangeOnlyTheirTexts catches new objects instead by
    // comparing the list of children.
    explicit RebuildCounter(QWidget *window)
    {
        watch(window);
        for (QWidget *w : window->findChildren<QWidget *>())
            watch(w);
    }
    // One line per matched event. An empty list means nothing was relaid out or restyled.
    QStringList seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::PolishRequest:
        case QEvent::FontChange:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            // The arg calls fill the lowest free placeholder in turn. The class and object name
            // fill %1 and %2, the event number %3, the parent's class %4, and the detail %5. A
            // Resize of a QLabel named "t" inside a QFrame reads "QLabel t in QFrame: 14 <label
            // text>".
            seen << QStringLiteral("%1 %2 in %4: %3 %5")
                        .arg(QString::fromLatin1(watched->metaObject()->className()), watched->objectName())
                        .arg(int(event->type()))
                        .arg(watched->parent() ? QString::fromLatin1(watched->parent()->metaObject()->className())
                                               : QString())
                        .arg(event->type() == QEvent::ChildRemoved
                                 ? QString::fromLatin1(
                                       static_cast<QChildEvent *>(event)->child()->metaObject()->className())
                             : qobject_cast<QLabel *>(watched) ? qobject_cast<QLabel *>(watched)->text()
                                                               : QString());
            break;
        default: break;
        }
        // Returning false lets each event through to its widget; the counter only observes.
        return false;
    }

private:
    void watch(QWidget *w) { w->installEventFilter(this); }
};

} // namespace

// The connect card against a scripted engine: which engine call a tap makes
// and with which arguments, in the engine's order; the status text, the
// button's bands and the connected clock; the node bar's choice.
class TestTunnelCard : public QObject {
    Q_OBJECT

    struct Card {
        // Built in the initializer list from the setup's overrides, before the card that reads its
        // container.
        PageFixture f;
        // A raw pointer set as the stack's root; pressEndsWithoutAConnect deletes it directly
        // while a press is still running.
        TunnelCard *card;
        explicit Card(const HomeSetup &s) : f(s.overrides())
        {
            card = new TunnelCard(nullptr, f.container.get());
            f.stack->setRoot(QStringLiteral("home"), card);
        }
    };

    // The uuid comes back as userUuid in every connect request made while this state holds.
    // subscribeInfo is given a default value.
    static AuthState signedIn(const QString &uuid)
    {
        AuthState a;
        a.loggedIn = true;
        UserInfo u;
        u.uuid = uuid;
        a.user = u;
        a.subscribeInfo = SubscribeInfo{};
        return a;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // selected server x server list x fetch outcome -> engine call.
    void connectDecision_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("listSize"); // -1: the fetch fails and the entry has no value
        QTest::addColumn<QString>("call"); // "connect", "auto" or "none"
        // A selected server is always connected to, whatever the list. With none selected, a
        // non-empty list leads to an auto-select over that list, and an empty or failed list only
        // shows the snack.
        QTest::newRow("selected, list") << true << 2 << "connect";
        QTest::newRow("selected, empty list") << true << 0 << "connect";
        QTest::newRow("selected, failed list") << true << -1 << "connect";
        QTest::newRow("none selected, list") << false << 3 << "auto";
        QTest::newRow("none selected, empty list") << false << 0 << "none";
        QTest::newRow("none selected, failed list") << false << -1 << "none";
    }
    void connectDecision()
    {
        QFETCH(bool, selected);
        QFETCH(int, listSize);
        QFETCH(QString, call);
        HomeSetup s;
        if (listSize < 0)
            s.servers.reset();
        else {
            QList<Server> list;
            for (int i = 0; i < listSize; ++i)
                list << server(10 + i, QStringLiteral("香港 %1").arg(i));
            s.servers = list;
        }
        Card c(s);
        Container &ct = *c.f.container;
        if (selected)
            ct.set(selectedServerProvider, std::optional<Server>(server(7, QStringLiteral("日本 7"))));
        c.card->connectButton()->tap();
        if (call == "none") {
            // The empty-list case ends in a four-second snack and no engine call.
            QTRY_COMPARE(c.f.snack(), QStringLiteral("节点列表为空，请下拉刷新后重试"));
            QCOMPARE(c.f.snackMs(), 4000);
            QVERIFY(s.tunnel->connects.isEmpty());
            return;
        }
        QTRY_COMPARE(s.tunnel->connects.size(), 1);
        const auto &got = s.tunnel->connects.first();
        // autoSelect is set only for the auto call. A direct connect carries server 7, while an
        // auto call carries the whole list, for example 3 servers.
        QCOMPARE(got.autoSelect, call == "auto");
        if (call == "connect")
            QCOMPARE(got.server->id, qint64(7));
        else
            QCOMPARE(got.servers.size(), listSize);
        QCOMPARE(c.f.snack(), QString());
    }

    // Every argument comes from its own entry, in the engine's order.
    void connectArguments()
    {
        HomeSetup s;
        s.auth = signedIn(QStringLiteral("uuid-1"));
        Card c(s);
        Container &ct = *c.f.container;
        // Waits for auth to load before the tap; otherwise the request's userUuid could not be
        // "uuid-1".
        QTRY_VERIFY(ct.read(authNotifierProvider).hasValue());
        ct.set(selectedServerProvider, std::optional<Server>(server(7, QStringLiteral("日本 7"))));
        ct.set(proxyModeProvider, ProxyMode::global);
        // runTaskish runs each notifier change to completion, so every value is stored before the
        // tap reads the settings.
        runTaskish(ct.notifier(customDirectRulesProvider)->add(QStringLiteral("direct.cn")));
        runTaskish(ct.notifier(customProxyRulesProvider)->add(QStringLiteral("proxy.com")));
        runTaskish(ct.notifier(lanProxyEnabledProvider)->setValue(true));
        runTaskish(ct.notifier(pacModeProvider)->setValue(false));
        runTaskish(ct.notifier(tunModeProvider)->setValue(true));
        runTaskish(ct.notifier(defaultFinalProxyProvider)->setValue(true));
        c.card->connectButton()->tap();
        QTRY_COMPARE(s.tunnel->connects.size(), 1);
        const auto &a = s.tunnel->connects.first();
        QCOMPARE(a.customDirectRules, QStringList{QStringLiteral("direct.cn")});
        QCOMPARE(a.customProxyRules, QStringList{QStringLiteral("proxy.com")});
        QVERIFY(a.lanProxy);
        QVERIFY(!a.pacMode);
        QCOMPARE(a.proxyMode, ProxyMode::global);
        // Rule-set paths, service domains and subscription rules are not set in this test. The
        // expected values, such as "geoip-cn" mapping to "/r/geoip-cn.srs", come from the fixture.
        QVERIFY(a.ruleSetPaths &&
                a.ruleSetPaths->value(QStringLiteral("geoip-cn")) == QStringLiteral("/r/geoip-cn.srs"));
        QCOMPARE(a.serviceDomains, (QStringList{QStringLiteral("api.test"), QStringLiteral("mw.test")}));
        QCOMPARE(a.subscriptionDirectRules, QStringList{QStringLiteral("sub-direct.cn")});
        QCOMPARE(a.subscriptionProxyRules, QStringList{QStringLiteral("KEYWORD:goog")});
        QVERIFY(a.tunMode);
        QCOMPARE(a.userUuid, QStringLiteral("uuid-1"));
        QVERIFY(a.defaultFinalProxy);
    }

    // Signed out: the user id is ""; failed rule-set paths: none.
    void connectFallbacks()
    {
        HomeSetup s;
        // With the rule-set path provider failing, the connect still goes out, only without
        // ruleSetPaths.
        s.ruleSetsFail = true;
        Card c(s);
        c.f.container->set(selectedServerProvider, std::optional<Server>(server(7, QStringLiteral("x"))));
        c.card->connectButton()->tap();
        QTRY_COMPARE(s.tunnel->connects.size(), 1);
        // No auth is set, so the request's user id is the empty string.
        QCOMPARE(s.tunnel->connects.first().userUuid, QString());
        QVERIFY(!s.tunnel->connects.first().ruleSetPaths);
        QVERIFY(s.tunnel->connects.first().pacMode); // the default
        QVERIFY(!s.tunnel->connects.first().defaultFinalProxy);
    }

    void tapByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QString>("effect"); // "connect", "disconnect", "none"
        QTest::newRow("disconnected") << int(TunnelStatus::disconnected) << "点击连接" << false << "connect";
        QTest::newRow("error") << int(TunnelStatus::error) << "点击连接" << false << "connect";
        QTest::newRow("connected") << int(TunnelStatus::connected) << "断开连接" << false << "disconnect";
        QTest::newRow("connecting") << int(TunnelStatus::connecting) << "" << true << "none";
        QTest::newRow("switching") << int(TunnelStatus::switching) << "" << true << "none";
        QTest::newRow("disconnecting") << int(TunnelStatus::disconnecting) << "" << true << "none";
    }
    void tapByStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, label);
        QFETCH(bool, spinner);
        QFETCH(QString, effect);
        HomeSetup s;
        s.servers = QList<Server>{server(1, QStringLiteral("a"))};
        Card c(s);
        // The engine's status is set directly. The plain QCOMPARE on the next line shows that the
        // button takes the new status without waiting.
        s.tunnel->setState(TunnelStatus(status), std::nullopt);
        _CircleConnectButton *b = c.card->connectButton();
        QCOMPARE(b->status(), TunnelStatus(status));
        QCOMPARE(b->label(), label);
        // Only the three transitional statuses show the spinner; they also have an empty label and
        // leave the button untappable.
        QCOMPARE(_CircleConnectButton::bandFor(TunnelStatus(status)).spinner, spinner);
        QCOMPARE(b->tappable(), effect != "none");
        QVERIFY(!b->grab().isNull());
        b->tap();
        // Disconnects are checked once events are drained. Connects are checked with QTRY because
        // the connect waits on the asynchronous settings read.
        drainEvents();
        QCOMPARE(s.tunnel->disconnects, effect == "disconnect" ? 1 : 0);
        QTRY_COMPARE(s.tunnel->connects.size(), effect == "connect" ? 1 : 0);
    }

    void buttonBands()
    {
        // Connected and switching share the green disc, and error shares the disconnected disc.
        const auto green = _CircleConnectButton::bandFor(TunnelStatus::connected);
        QCOMPARE(green.accent, QColor(0x22C55E));
        QCOMPARE(green.disc, QColor(0xDCFCE7));
        QCOMPARE(green.ring, QColor(0x16A34A));
        QCOMPARE(_CircleConnectButton::bandFor(TunnelStatus::switching).disc, QColor(0xDCFCE7));
        const auto amber = _CircleConnectButton::bandFor(TunnelStatus::connecting);
        QCOMPARE(amber.accent, QColor(0xF59E0B));
        QCOMPARE(amber.disc, QColor(0xFEF3C7));
        QCOMPARE(amber.ring, QColor(0xD97706));
        QCOMPARE(_CircleConnectButton::bandFor(TunnelStatus::error).disc,
                 _CircleConnectButton::bandFor(TunnelStatus::disconnected).disc);
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("tone");
        using T = _StatusLabel::Tone;
        QTest::newRow("disconnected") << int(TunnelStatus::disconnected) << "x"
                                      << "未连接"
                                      << "等待连接到安全网络" << int(T::muted);
        QTest::newRow("connecting") << int(TunnelStatus::connecting) << ""
                                    << "连接中…"
                                    << "正在建立安全连接" << int(T::orange);
        QTest::newRow("connecting, message") << int(TunnelStatus::connecting) << "测速中 3/8"
                                             << "连接中…"
                                             << "测速中 3/8" << int(T::orange);
        QTest::newRow("switching") << int(TunnelStatus::switching) << ""
                                   << "切换中…"
                                   << "正在切换节点" << int(T::green);
        QTest::newRow("disconnecting") << int(TunnelStatus::disconnecting) << ""
                                       << "断开中…"
                                       << "" << int(T::muted);
        QTest::newRow("error hides the engine's text") << int(TunnelStatus::error) << "core crashed"
                                                       << "连接失败"
                                                       << "请检查节点配置或网络" << int(T::error);
        QTest::newRow("connected") << int(TunnelStatus::connected) << ""
                                   << "已连接"
                                   << "已连接 01:01:01" << int(T::green);
    }
    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, second);
        QFETCH(int, tone);
        // 3661000 ms is 1 h 1 min 1 s, which gives "已连接 01:01:01". The engine's message shows as
        // the second line only while connecting. The disconnected row ignores "x", and the error
        // row shows its own hint instead of the engine's text.
        const auto t = _StatusLabel::textsFor(TunnelStatus(status), qint64(3661000),
                                              message.isEmpty() ? std::nullopt : std::optional<QString>(message));
        QCOMPARE(t.title, title);
        QCOMPARE(t.second, second);
        QCOMPARE(int(t.tone), tone);
    }

    // The title colours: connecting in the tab's amber, connected and
    // switching green, a failure in the theme's error colour.
    void statusColours()
    {
        using T = _StatusLabel::Tone;
        // Amber and green are fixed colours; the error and muted tones follow the current theme's
        // scheme.
        QCOMPARE(_StatusLabel::colourOf(T::orange), QColor(0xF59E0B));
        QCOMPARE(_StatusLabel::colourOf(T::green), QColor(0x22C55E));
        QCOMPARE(_StatusLabel::colourOf(T::error), Theme::scheme().error);
        QCOMPARE(_StatusLabel::colourOf(T::muted), Theme::scheme().onSurfaceVariant);
    }

    // The clock starts from the engine's connectedAt and stops with the status.
    void connectedClock()
    {
        HomeSetup s;
        Card c(s);
        // The connection started 25 hours ago. Hours do not wrap at 24, so the clock shows
        // "25:00:00".
        s.tunnel->at = QDateTime::currentDateTime().addSecs(-(25 * 3600));
        s.tunnel->ip = QStringLiteral("203.0.113.7");
        s.tunnel->setState(TunnelStatus::connected, server(1, QStringLiteral("a")));
        QVERIFY(c.card->clockRunning());
        QCOMPARE(c.card->statusLabel()->second(), QStringLiteral("已连接 25:00:00"));
        QCOMPARE(c.card->statusLabel()->ipLine(), QStringLiteral("☉ 203.0.113.7"));
        // Waits up to three seconds for the clock to move on by one second.
        QTRY_COMPARE_WITH_TIMEOUT(c.card->statusLabel()->second(), QStringLiteral("已连接 25:00:01"), 3000);
        s.tunnel->setState(TunnelStatus::disconnected, std::nullopt);
        QVERIFY(!c.card->clockRunning());
        // Disconnecting stops the clock, resets the elapsed time to 0 and clears the IP line.
        QCOMPARE(c.card->elapsedMs(), qint64(0));
        QCOMPARE(c.card->statusLabel()->ipLine(), QString());
        // Connected without a known start: 00:00:00 and no clock.
        s.tunnel->at.reset();
        s.tunnel->setState(TunnelStatus::connected, std::nullopt);
        QVERIFY(!c.card->clockRunning());
        QCOMPARE(c.card->statusLabel()->second(), QStringLiteral("已连接 00:00:00"));
    }

    // The clock rests while the card is not on the screen (the window hidden
    // to the tray or minimised, another page over the home tab) and, shown
    // again, shows the time at once, without waiting for its next second.
    void clockRestsWhileNotShown_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window hidden to the tray") << QStringLiteral("window");
        QTest::newRow("window minimised") << QStringLiteral("minimised");
        QTest::newRow("page hidden") << QStringLiteral("page");
    }
    void clockRestsWhileNotShown()
    {
        QFETCH(QString, how);
        HomeSetup s;
        Card c(s);
        const QDateTime at = QDateTime::currentDateTime().addSecs(-3600);
        s.tunnel->at = at;
        s.tunnel->setState(TunnelStatus::connected, server(1, QStringLiteral("a")));
        QVERIFY(c.card->clockRunning());
        // Three ways of taking the card off the screen: the window hidden, the window minimised,
        // or the page stack hidden.
        if (how == QLatin1String("window"))
            c.f.window.hide();
        else if (how == QLatin1String("minimised"))
            c.f.window.setWindowState(Qt::WindowMinimized);
        else
            c.f.stack->hide();
        drainEvents();
        QVERIFY(!c.card->clockRunning());
        // Time passes beyond the next whole second of the connection.
        const qint64 past = QDateTime::currentMSecsSinceEpoch() + 1000;
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() > past, 3000);
        c.f.window.setWindowState(Qt::WindowNoState);
        c.f.window.show();
        c.f.stack->show();
        // The check comes right after show with no wait. The text must already match the time
        // elapsed since at, formatted by HomeFormat::clock.
        QVERIFY(c.card->clockRunning());
        const QString now = QStringLiteral("已连接 ") + HomeFormat::clock(at.msecsTo(QDateTime::currentDateTime()));
        QCOMPARE(c.card->statusLabel()->second(), now);
    }

    // The clock line paints its new second alone, not the card and the page
    // beneath it: it fills itself with the card's colour, and looks the same
    // as without.
    void clockLinePaintsAlone()
    {
        HomeSetup s;
        Card c(s);
        s.tunnel->at = QDateTime::currentDateTime().addSecs(-3600);
        s.tunnel->setState(TunnelStatus::connected, server(1, QStringLiteral("a")));
        QVERIFY(QTest::qWaitForWindowExposed(&c.f.window));
        // Waits until the stack's fade-in has removed its graphics effect. While the effect is
        // there, the card is drawn as a whole.
        QTRY_VERIFY(!c.card->graphicsEffect());
        drainEvents();
        auto *line = c.card->statusLabel()->findChild<TickerLabel *>();
        QVERIFY(line);
        PaintCounter cardPaints(c.card);
        PaintCounter linePaints(line);
        QTRY_VERIFY_WITH_TIMEOUT(linePaints.count > 0, 3000);
        drainEvents();
        // (The connect button's glow may still move, repainting the card round it.)
        const QRect under(line->mapTo(c.card, QPoint(0, 0)), line->size());
        QVERIFY2(!cardPaints.painted.intersects(under), qPrintable(QStringLiteral("%1 paints").arg(cardPaints.count)));
        const QImage filled = c.card->grab().toImage();
        // With the fill turned off, a second grab must match the first. This shows that the line's
        // fill has the same colour as the card.
        line->setAutoFillBackground(false);
        QCOMPARE(c.card->grab().toImage(), filled);
    }

    // Once a second the engine tells of new rates and the card's clock moves
    // on: the elapsed text, the rate texts and the chart change, and nothing
    // else: no widget is made anew, restyled, laid out again or moved (a
    // relayout runs every layout up to the window).
    void ticksChangeOnlyTheirTexts()
    {
        HomeSetup s;
        Card c(s);
        s.tunnel->at = QDateTime::currentDateTime().addSecs(-3600);
        s.tunnel->ip = QStringLiteral("203.0.113.7");
        s.tunnel->down = 1048576;
        s.tunnel->up = 1024;
        s.tunnel->setState(TunnelStatus::connected, server(1, QStringLiteral("a")));
        QVERIFY(QTest::qWaitForWindowExposed(&c.f.window));
        // The page stack's fade-in ends first.
        QTRY_VERIFY(!c.card->graphicsEffect());
        drainEvents();
        // A snapshot of every object, with a QPointer to each, so that both new objects and
        // deleted ones can be told afterwards.
        const QList<QObject *> objects = c.f.window.findChildren<QObject *>();
        QList<QPointer<QObject>> alive;
        for (QObject *o : objects)
            alive << QPointer<QObject>(o);
        const QString title = c.card->statusLabel()->title();
        const QString first = c.card->statusLabel()->second();
        const int samples = int(c.card->speedChart()->samples().size());
        // The counter is installed only after the fade-in and the drain, so only what the ticks
        // cause is recorded.
        RebuildCounter counter(&c.f.window);

        // Four ticks with download i MiB and upload i KiB. The last, i = 5, gives 5242880 B/s,
        // shown as "5.00 MB/s", and 5120 B/s, shown as "5.0 KB/s".
        for (int i = 2; i <= 5; ++i) {
            s.tunnel->down = qint64(i) * 1048576;
            s.tunnel->up = qint64(i) * 1024;
            s.tunnel->tick();
            drainEvents();
        }
        QCOMPARE(c.card->speedChart()->downloadText(), QStringLiteral("↓ 下载 5.00 MB/s"));
        QCOMPARE(c.card->speedChart()->uploadText(), QStringLiteral("↑ 上传 5.0 KB/s"));
        // The card's own clock, and the chart's sampling, go on by themselves.
        QTRY_VERIFY_WITH_TIMEOUT(c.card->statusLabel()->second() != first, 3000);
        // Either a new sample is taken, or the window is already full at kMaxSamples, where the
        // count no longer grows.
        QTRY_VERIFY_WITH_TIMEOUT(c.card->speedChart()->samples().size() > samples ||
                                     c.card->speedChart()->samples().size() == _SpeedChartCard::kMaxSamples,
                                 3000);
        drainEvents();
        // The clock started 3600 s ago, so a few seconds later it reads 01:00:0x.
        QVERIFY2(c.card->statusLabel()->second().startsWith(QStringLiteral("已连接 01:00:0")),
                 qPrintable(c.card->statusLabel()->second()));
        QCOMPARE(c.card->statusLabel()->title(), title);
        // SpeedSample takes download first, then upload.
        QCOMPARE(c.card->speedChart()->samples().last(), SpeedSample(5 * 1048576, 5 * 1024));

        QVERIFY2(counter.seen.isEmpty(), qPrintable(counter.seen.join(QStringLiteral("; "))));
        // The same children in the same order, and every one still alive.
        QCOMPARE(c.f.window.findChildren<QObject *>(), objects);
        for (const QPointer<QObject> &o : alive)
            QVERIFY(o);

        // A real change of state still updates the card.
        s.tunnel->ip = QStringLiteral("198.51.100.2");
        s.tunnel->tick();
        // A changed IP delivered by a tick reaches the IP line at once.
        QCOMPARE(c.card->statusLabel()->ipLine(), QStringLiteral("☉ 198.51.100.2"));
        s.tunnel->setState(TunnelStatus::disconnected, std::nullopt);
        QCOMPARE(c.card->statusLabel()->title(), QStringLiteral("未连接"));
        QCOMPARE(c.card->statusLabel()->second(), QStringLiteral("等待连接到安全网络"));
    }

    // Reading the settings before a connect takes a while (the rule-set
    // paths are slow here): a second press meanwhile is ignored, and once
    // the engine has the first connect a press works again.
    void pressWhileReadingTheSettings()
    {
        HomeSetup s;
        s.tunnel = std::make_shared<FailingTunnel>();
        // The rule-set paths take 300 ms, which keeps the first press busy reading the settings.
        s.ruleSetsDelayMs = 300;
        Card c(s);
        c.f.container->set(selectedServerProvider, std::optional<Server>(server(7, QStringLiteral("日本 7"))));
        _CircleConnectButton *b = c.card->connectButton();
        QVERIFY(b->tappable());
        b->tap();
        // The button turns untappable at once. The second tap and the mouse click both land in
        // that window and add no connect.
        QVERIFY(!b->tappable());
        b->tap();
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(s.tunnel->connects.size(), 1);
        QTRY_VERIFY(b->tappable());
        drainEvents();
        QCOMPARE(s.tunnel->connects.size(), 1);
        // FailingTunnel has ended the first connect in error, so the button works again.
        QCOMPARE(s.tunnel->status(), TunnelStatus::error);

        b->tap();
        QTRY_COMPARE(s.tunnel->connects.size(), 2);
        QTRY_VERIFY(b->tappable());
        drainEvents();
        QCOMPARE(s.tunnel->connects.size(), 2);
        // The second press connects to the selected server 7 again.
        QCOMPARE(s.tunnel->connects.last().server->id, qint64(7));
    }

    // An action that ends without an engine call (no node to pick from), or
    // a card closed while the settings are read, leaves nothing stuck.
    void pressEndsWithoutAConnect()
    {
        HomeSetup s;
        s.ruleSetsDelayMs = 100;
        {
            // The first card lives only in this block. With no server selected and no list, the
            // press ends in the snack, and the button is tappable again.
            Card c(s);
            _CircleConnectButton *b = c.card->connectButton();
            b->tap();
            QVERIFY(!b->tappable());
            QTRY_COMPARE(c.f.snack(), QStringLiteral("节点列表为空，请下拉刷新后重试"));
            QVERIFY(b->tappable());
            QVERIFY(s.tunnel->connects.isEmpty());
        }
        HomeSetup t;
        t.ruleSetsDelayMs = 100;
        Card c(t);
        c.f.container->set(selectedServerProvider, std::optional<Server>(server(7, QStringLiteral("日本 7"))));
        c.card->connectButton()->tap();
        // The card is deleted while the settings are still being read. The connect still reaches
        // the engine and ends connected.
        delete c.card;
        QTRY_COMPARE(t.tunnel->connects.size(), 1);
        QCOMPARE(t.tunnel->status(), TunnelStatus::connected);
    }

    // The mode switch sets the entry at any status and reconnects nothing.
    void modeSwitch()
    {
        HomeSetup s;
        Card c(s);
        s.tunnel->setState(TunnelStatus::connected, server(1, QStringLiteral("a")));
        // The click stores the mode in the provider right away. No connect or disconnect follows,
        // even though the engine is connected.
        c.card->modeSelector()->tab(ProxyMode::global)->click();
        QCOMPARE(c.f.container->read(proxyModeProvider), ProxyMode::global);
        QVERIFY(c.card->modeSelector()->tab(ProxyMode::global)->property("selected").toBool());
        drainEvents();
        QVERIFY(s.tunnel->connects.isEmpty());
        QCOMPARE(s.tunnel->disconnects, 0);
    }

    void chartFollowsTheRates()
    {
        HomeSetup s;
        Card c(s);
        s.tunnel->down = 1048576;
        // 1023 B/s stays in bytes ("1023 B/s"), while 1048576 B/s is shown as "1.00 MB/s".
        s.tunnel->up = 1023;
        s.tunnel->tick();
        QCOMPARE(c.card->speedChart()->downloadText(), QStringLiteral("↓ 下载 1.00 MB/s"));
        QCOMPARE(c.card->speedChart()->uploadText(), QStringLiteral("↑ 上传 1023 B/s"));
        // _sample appends the current rates directly, without waiting for the chart's beat.
        c.card->speedChart()->_sample();
        QCOMPARE(c.card->speedChart()->samples().last(), SpeedSample(1048576, 1023));
    }

    void nodeBarRow()
    {
        HomeSetup s;
        Card c(s);
        _NodeBar *bar = c.card->nodeBar();
        // With nothing selected, the row shows a globe, the placeholder name and empty protocol,
        // rate and latency.
        QCOMPARE(bar->flagText(), QStringLiteral("🌐"));
        QCOMPARE(bar->nameText(), QStringLiteral("点击选择节点"));
        QCOMPARE(bar->protocolText(), QString());
        QCOMPARE(bar->rateText(), QString());
        QCOMPARE(bar->latencyText(), QString());
        Container &ct = *c.f.container;
        ct.set(selectedServerProvider, std::optional<Server>(server(3, QStringLiteral("西雅图 01"))));
        // The protocol "VLESS" and the rate "1.5x" come from the fixture's server helper; the flag
        // stays a globe for this name.
        QCOMPARE(bar->flagText(), QStringLiteral("🌐"));
        QCOMPARE(bar->protocolText(), QStringLiteral("VLESS"));
        QCOMPARE(bar->rateText(), QStringLiteral("倍率 1.5x"));
        QCOMPARE(bar->latencyText(), QString());
        // A latency entry with no value reads "超时". A value of 100 reads "100ms" and is drawn in
        // amber.
        ct.set(serverLatenciesProvider, QHash<qint64, std::optional<int>>{{3, std::nullopt}});
        QCOMPARE(bar->latencyText(), QStringLiteral("超时"));
        ct.set(serverLatenciesProvider, QHash<qint64, std::optional<int>>{{3, 100}});
        QCOMPARE(bar->latencyText(), QStringLiteral("100ms"));
        QCOMPARE(bar->latencyColor(), QColor(0xF59E0B));
    }

    // A long node name is cut to the room the row leaves and never makes the
    // card wider than the narrowest window's column.
    void nodeBarLongName()
    {
        HomeSetup s;
        Card c(s);
        const QString name = QStringLiteral("香港 IPLC 专线 01 | 高速 | 游戏加速 | 流媒体解锁 | 低延迟 | 备用线路 A");
        c.f.container->set(selectedServerProvider, std::optional<Server>(server(3, name)));
        _NodeBar *bar = c.card->nodeBar();
        QCOMPARE(bar->nameText(), name);
        // Even with this name, the card's minimum width stays within 380.
        QVERIFY2(c.card->minimumSizeHint().width() <= 380,
                 qPrintable(QString::number(c.card->minimumSizeHint().width())));
        c.card->resize(380, c.card->sizeHint().height());
        QTRY_VERIFY(bar->width() <= 380);
        const QString shown = bar->nameShownText();
        // At 380 wide the name ends in an ellipsis (U+2026) and is shorter than the full name. At
        // 2000 wide it shows in full.
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < name.size(), qPrintable(shown));
        c.card->resize(2000, c.card->sizeHint().height());
        QTRY_COMPARE(bar->nameShownText(), name);
    }

    // Choosing a node reconnects only while connected or connecting.
    void chooseNode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("disconnected") << int(TunnelStatus::disconnected) << false;
        QTest::newRow("error") << int(TunnelStatus::error) << false;
        QTest::newRow("connecting") << int(TunnelStatus::connecting) << true;
        QTest::newRow("connected") << int(TunnelStatus::connected) << true;
    }
    void chooseNode()
    {
        QFETCH(int, status);
        QFETCH(bool, reconnects);
        HomeSetup s;
        s.auth = signedIn(QStringLiteral("u-2"));
        Card c(s);
        Container &ct = *c.f.container;
        // Auth and the rule-set paths are awaited first, so a reconnect carries "u-2" and
        // non-empty paths.
        QTRY_VERIFY(ct.read(authNotifierProvider).hasValue());
        QTRY_VERIFY(ct.read(localRuleSetPathsProvider).hasValue());
        s.tunnel->setState(TunnelStatus(status), std::nullopt);
        // chooseNode always stores server 9 as the selection. It calls connect again only while
        // the engine is connecting or connected.
        ConnectAction::chooseNode(&ct, server(9, QStringLiteral("新加坡 9")));
        QCOMPARE(ct.read(selectedServerProvider)->id, qint64(9));
        QTRY_COMPARE(s.tunnel->connects.size(), reconnects ? 1 : 0);
        if (reconnects) {
            QCOMPARE(s.tunnel->connects.first().server->id, qint64(9));
            QCOMPARE(s.tunnel->connects.first().userUuid, QStringLiteral("u-2"));
            QVERIFY(s.tunnel->connects.first().ruleSetPaths);
        }
    }

private:
    // Forwards to runTask. As a template it lets notifier calls of any result type go through one
    // helper.
    template <typename T> static void runTaskish(QCoro::Task<T> task) { runTask(std::move(task)); }
};

QTEST_MAIN(TestTunnelCard)
#include "tst_tunnel_card.moc"
