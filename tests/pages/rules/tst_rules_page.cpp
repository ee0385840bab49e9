/*
 * Drives the rules tab through the RulesTab fixture. Clicks and taps go to the page's widgets, and
 * the results are read back from provider state, stored prefs and the recording tunnel's connects
 * list. The tests cover the order of the blocks, the help dialog, building deferred to the first
 * show, when the banner shows, and when a rule edit reconnects. SlowTunnel stretches each connect
 * so that edits overlap a running reconnect. RulesReconnect is also driven directly, to check that
 * it re-reads the tunnel state after an awaited provider. The theme test switches theme and checks
 * that old colours are gone and the user's state survives.
 */
#include <QtTest>

#include "pages/rules/connection_log_panel.h"
#include "pages/rules/custom_rules_section.h"
#include "pages/rules/default_rules_section.h"
#include "pages/rules/rule_set_update_card.h"
#include "pages/rules/rules_reconnect.h"
#include "pages/rules/switch_sections.h"
#include "rules_fixture.h"
#include "support/drain_events.h"
#include "support/run_task.h"
#include "widgets/color_scheme.h"
#include "widgets/theme.h"

#include <QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// Registers std::optional<QString> with the meta-type system so QTest can use it as a data column;
// reconnectSendsCurrentSettings_data needs this for its uuid column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// An engine whose connect takes a while (connecting, then connected), so a
// second edit can arrive while the first reconnect runs.
class SlowTunnel : public ClockTunnel {
public:
    // Time between the connecting and connected states. A connect takes 150 ms, so in
    // quickEditsEndWithTheLastSettings the edits made after the state turns connecting land inside
    // that reconnect, and the test's 400 ms wait covers more than two further connects.
    int delayMs = 150;
    // The call is recorded before any state change, so connects counts every attempt even while a
    // call is still sleeping. The state is connecting during the sleep, which reconnectDecision's
    // rows treat as not reconnectable.
    QCoro::Task<void> connect(Server server, ConnectRequest request) override
    {
        ConnectCall call;
        // Assigns through the ConnectRequest base so every request field lands in the call; the
        // server is then set on its own.
        static_cast<ConnectRequest &>(call) = request;
        call.server = server;
        connects << call;
        setState(TunnelStatus::connecting, server);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        setState(TunnelStatus::connected, server);
    }
};

// Builds a logged-in state. When uuid is nullopt the user's uuid keeps UserInfo's default, which
// models a signed-in user without one.
AuthState signedIn(std::optional<QString> uuid)
{
    AuthState a;
    a.loggedIn = true;
    UserInfo u;
    if (uuid)
        u.uuid = *uuid;
    a.user = u;
    a.subscribeInfo = SubscribeInfo{};
    return a;
}

// Goes through the same path as a user: text in the proxy field, then a click on its add button.
// Callers read customProxyRulesProvider or connects afterwards.
void addProxyRule(RulesTab &t, const QString &rule)
{
    auto *input = t.page->customRules()->proxyInput();
    input->field()->setText(rule);
    QTest::mouseClick(input->addButton(), Qt::LeftButton);
}

} // namespace

// The tab's frame (blocks in order, help text, banner) and its one way of
// applying an edit to a running tunnel: when, to which server, with which
// settings, and that the last of several quick edits is what the core ends
// up running with.
class TestRulesPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode makes QStandardPaths return test locations, so prefs written here stay out of the
    // user's real ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Walks the page's entries in order. Section blocks describe themselves as "title | subtitle |
    // note" and the update card by its kind. Anything else is recorded as "banner", so the
    // expected list puts the banner first.
    void blocksInOrder()
    {
        RulesTab t;
        QStringList titles;
        for (QWidget *w : t.page->entries()) {
            if (auto *block = dynamic_cast<_SectionBlock *>(w))
                titles << block->title() + QStringLiteral(" | ") + block->subtitle() + QStringLiteral(" | ") +
                              block->note();
            else if (dynamic_cast<RuleSetUpdateCard *>(w))
                titles << QStringLiteral("rule-set card");
            else
                titles << QStringLiteral("banner");
        }
        QCOMPARE(titles, QStringList({
                             "banner",
                             "TUN 全局接管 | 虚拟网卡模式 | ",
                             "TLS 分片 | 绕过 SNI 封锁 | ",
                             "自定义分流 | My Rules | 不受订阅更新影响 · 备份时统一导出",
                             "PAC 直连优先 | 被墙域名精准代理，其余直连 | ",
                             "内置规则 | Rules · 只读 | ",
                             "连接日志 | Tunnel Log | ",
                             "rule-set card",
                             "局域网代理 | LAN Proxy | ",
                         }));
        // qobject_cast yields null if the trailing widget is not a QLabel, so the QVERIFY fails
        // cleanly before text() is read.
        auto *badge = qobject_cast<QLabel *>(t.page->customRules()->trailing());
        QVERIFY(badge);
        QCOMPARE(badge->text(), QStringLiteral("优先于内置规则"));
        // The six built-in rows of the default rules mode, as in the rules-mode rows of
        // builtInRows.
        QCOMPARE(t.page->defaultRules()->badgeText(), QStringLiteral("6 条"));
    }

    void helpDialog()
    {
        RulesTab t;
        // The help button opens an OverlayDialog that the fixture exposes through dialog(), which
        // returns null once it is closed.
        QTest::mouseClick(t.page->helpButton(), Qt::LeftButton);
        OverlayDialog *d = t.dialog();
        QVERIFY(d);
        QCOMPARE(d->titleText(), QStringLiteral("规则说明"));
        QCOMPARE(d->bodyText(), QStringLiteral("规则优先级（从高到低）：\n"
                                               "1. 应用分流规则（代理/直连）\n"
                                               "2. 自定义代理规则\n"
                                               "3. 自定义直连规则\n"
                                               "4. 系统内置规则（局域网直连、CN 直连）\n"
                                               "5. 默认出站（代理）\n"
                                               "\n"
                                               "应用分流：\n"
                                               "• 为指定应用的域名设置独立的代理/直连策略\n"
                                               "• 可选择特定节点（仅作标记，实际走主连接）\n"
                                               "\n"
                                               "TUN 模式：\n"
                                               "• 开启后接管系统全部流量（含 UDP）\n"
                                               "• 关闭时仅代理 HTTP/SOCKS5 流量\n"
                                               "\n"
                                               "局域网代理：\n"
                                               "• 开启后局域网内其他设备可通过此电脑访问代理\n"
                                               "\n"
                                               "修改后需重新连接才能生效。"));
        QCOMPARE(d->buttons().size(), 1);
        QCOMPARE(d->buttons().first()->text(), QStringLiteral("了解了"));
        QTest::mouseClick(d->buttons().first(), Qt::LeftButton);
        // Closing may finish after the click returns, so the check polls until the dialog is gone.
        QTRY_VERIFY(!t.dialog());
    }

    // A tab waiting hidden builds no block; its first show builds them with
    // the state of that moment (here a connection made meanwhile).
    void blocksWaitForTheFirstShow()
    {
        RulesTab t;
        // A second page on the same container, never shown. It shares provider state with t, so
        // t.connectTo below also reaches it.
        RulesPage hidden(nullptr, t.f.container.get());
        drainEvents();
        QVERIFY(!hidden.isBuilt());
        // Before the build only the frame exists, so the count stays small; it is printed if the
        // bound fails.
        const qsizetype waiting = hidden.findChildren<QWidget *>().size(); // the app bar and the scroll area
        QVERIFY2(waiting < 20, qPrintable(QString::number(waiting)));
        t.connectTo(server(3, QStringLiteral("香港 03")));
        QVERIFY(!hidden.isBuilt());
        hidden.show();
        QVERIFY(hidden.isBuilt());
        // More than five times the widgets after show proves the blocks were created by the first
        // show and not earlier.
        QVERIFY(hidden.findChildren<QWidget *>().size() > 5 * waiting);
        // The banner reflects the connection made while the page was hidden, not the state at
        // construction.
        QVERIFY(hidden.bannerShown());
    }

    // One row per TunnelStatus; only connected shows the banner, and switching is treated like the
    // other transitional states.
    void bannerOnlyWhileConnected_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("disconnected") << int(TunnelStatus::disconnected) << false;
        QTest::newRow("connecting") << int(TunnelStatus::connecting) << false;
        QTest::newRow("connected") << int(TunnelStatus::connected) << true;
        QTest::newRow("switching") << int(TunnelStatus::switching) << false;
        QTest::newRow("disconnecting") << int(TunnelStatus::disconnecting) << false;
        QTest::newRow("error") << int(TunnelStatus::error) << false;
    }
    void bannerOnlyWhileConnected()
    {
        QFETCH(int, status);
        QFETCH(bool, shown);
        RulesTab t;
        QVERIFY(!t.page->bannerShown());
        // The state is set directly on the fixture's tunnel, with no connect call. Returning to
        // disconnected with no server must hide the banner again, so it follows every change.
        t.tunnel().setState(TunnelStatus(status), server(3, QStringLiteral("香港 03")));
        QCOMPARE(t.page->bannerShown(), shown);
        t.tunnel().setState(TunnelStatus::disconnected, std::nullopt);
        QVERIFY(!t.page->bannerShown());
    }

    // A custom-rule edit reconnects only while connected to a known server,
    // and then to that one server (never a new automatic selection).
    void reconnectDecision_data()
    {
        // "automatic selection not settled" is connected with no server; it must not reconnect,
        // because there is no known server to reconnect to.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasServer");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("disconnected") << int(TunnelStatus::disconnected) << false << false;
        QTest::newRow("connecting") << int(TunnelStatus::connecting) << true << false;
        QTest::newRow("switching") << int(TunnelStatus::switching) << true << false;
        QTest::newRow("disconnecting") << int(TunnelStatus::disconnecting) << true << false;
        QTest::newRow("error") << int(TunnelStatus::error) << true << false;
        QTest::newRow("automatic selection not settled") << int(TunnelStatus::connected) << false << false;
        QTest::newRow("connected") << int(TunnelStatus::connected) << true << true;
    }
    void reconnectDecision()
    {
        QFETCH(int, status);
        QFETCH(bool, hasServer);
        QFETCH(bool, reconnects);
        RulesTab t;
        // Rows with a server use id 8, which the connected row's call must target.
        t.tunnel().setState(TunnelStatus(status),
                            hasServer ? std::optional<Server>(server(8, QStringLiteral("node-2 日本"))) : std::nullopt);
        addProxyRule(t, QStringLiteral("example.org"));
        // The rule is saved in every row, whether or not a reconnect follows.
        QCOMPARE(t.c().read(customProxyRulesProvider), QStringList{QStringLiteral("example.org")});
        if (!reconnects) {
            // Lets any queued reconnect run before asserting that none happened.
            drainEvents();
            QVERIFY(t.tunnel().connects.isEmpty());
            return;
        }
        // The reconnect runs asynchronously after the click, so the check polls.
        QTRY_COMPARE(t.tunnel().connects.size(), 1);
        const auto &call = t.tunnel().connects.first();
        // It reuses the current server (id 8) instead of asking for a new automatic pick, and it
        // carries the rule just added.
        QVERIFY(!call.autoSelect);
        QCOMPARE(call.server->id, qint64(8));
        QCOMPARE(call.customProxyRules, QStringList{QStringLiteral("example.org")});
    }

    // Every setting of the reconnect comes from its entry at that moment.
    void reconnectSendsCurrentSettings_data()
    {
        // In "login not loaded" auth is never set, so the auth provider never gets a value and the
        // uuid comes out empty as well.
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<std::optional<QString>>("uuid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("signed in") << true << std::optional<QString>(QStringLiteral("uuid-7")) << "uuid-7";
        QTest::newRow("signed in without a uuid") << true << std::optional<QString>() << "";
        QTest::newRow("login not loaded") << false << std::optional<QString>() << "";
    }
    void reconnectSendsCurrentSettings()
    {
        QFETCH(bool, loaded);
        QFETCH(std::optional<QString>, uuid);
        QFETCH(QString, expected);
        HomeSetup s;
        if (loaded)
            s.auth = signedIn(uuid);
        RulesTab t(s);
        if (loaded)
            QTRY_VERIFY(t.c().read(authNotifierProvider).hasValue());
        Container &c = t.c();
        // Each setting the connect request reads is changed from its default before connecting, so
        // the asserts below show the value was read at reconnect time.
        c.set(proxyModeProvider, ProxyMode::global);
        runTask(c.notifier(customDirectRulesProvider)->add(QStringLiteral("intranet.example")));
        runTask(c.notifier(lanProxyEnabledProvider)->setValue(true));
        runTask(c.notifier(tunModeProvider)->setValue(true));
        runTask(c.notifier(defaultFinalProxyProvider)->setValue(true));
        AppRoute route;
        route.id = QStringLiteral("netflix");
        route.name = QStringLiteral("Netflix");
        route.domains = {QStringLiteral("netflix.com")};
        runTask(c.notifier(appRoutesProvider)->add(route));
        t.connectTo(server(5, QStringLiteral("新加坡 05")));
        // Removing the only direct rule both triggers the reconnect and leaves customDirectRules
        // empty in the request.
        t.page->customRules()->directList()->removeButton(0)->click();
        QTRY_COMPARE(t.tunnel().connects.size(), 1);
        const auto &a = t.tunnel().connects.first();
        QCOMPARE(a.userUuid, expected);
        QCOMPARE(a.customDirectRules, QStringList());
        QCOMPARE(a.appRoutes, QList<AppRoute>{route});
        QVERIFY(a.lanProxy && a.tunMode && a.defaultFinalProxy);
        // PAC is never set in this test; true is its default (pacSwitchReconnects toggles it to
        // false).
        QVERIFY(a.pacMode);
        QCOMPARE(a.proxyMode, ProxyMode::global);
        QVERIFY(a.ruleSetPaths && a.ruleSetPaths->contains(QStringLiteral("geoip-cn")));
        // The service domains and subscription rules are not set here; they come from the
        // fixture's setup.
        QCOMPARE(a.serviceDomains, (QStringList{QStringLiteral("api.test"), QStringLiteral("mw.test")}));
        QCOMPARE(a.subscriptionDirectRules, QStringList{QStringLiteral("sub-direct.cn")});
        QCOMPARE(a.subscriptionProxyRules, QStringList{QStringLiteral("KEYWORD:goog")});
    }

    // Quick edits while connected: the core that runs at the end has all of
    // them, also those made while an earlier reconnect was still starting.
    void quickEditsEndWithTheLastSettings()
    {
        HomeSetup s;
        // HomeSetup carries the tunnel into RulesTab, so t.tunnel() is this SlowTunnel.
        auto slow = std::make_shared<SlowTunnel>();
        s.tunnel = slow;
        RulesTab t(s);
        const Server hk = server(1, QStringLiteral("香港 01"));
        t.connectTo(hk);
        addProxyRule(t, QStringLiteral("a.example"));
        addProxyRule(t, QStringLiteral("b.example"));
        // The first reconnect is under way now; edits keep coming.
        QTRY_COMPARE(t.tunnel().status(), TunnelStatus::connecting);
        addProxyRule(t, QStringLiteral("c.example"));
        // Index 0 is a.example, so the rules end as b.example then c.example.
        t.page->customRules()->proxyList()->removeButton(0)->click();
        QTRY_COMPARE(t.tunnel().status(), TunnelStatus::connected);
        // 400 ms lets any follow-up reconnect finish; the status must still be connected
        // afterwards, not left mid-switch.
        QTest::qWait(400);
        QCOMPARE(t.tunnel().status(), TunnelStatus::connected);
        QVERIFY(!t.tunnel().connects.isEmpty());
        QCOMPARE(t.tunnel().connects.last().customProxyRules,
                 (QStringList{QStringLiteral("b.example"), QStringLiteral("c.example")}));
        // Coalesced: fewer connects than edits, one at a time.
        QVERIFY2(t.tunnel().connects.size() <= 3, qPrintable(QString::number(t.tunnel().connects.size())));
        // Every connect, including those queued during another, stays on the first server.
        for (const auto &call : t.tunnel().connects)
            QCOMPARE(call.server->id, hk.id);
    }

    // The PAC switch saves first, then reconnects with the new value; while
    // not connected it only saves.
    void pacSwitchReconnects_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("disconnected") << false;
    }
    void pacSwitchReconnects()
    {
        QFETCH(bool, connected);
        RulesTab t;
        if (connected)
            t.connectTo(server(2, QStringLiteral("日本 02")));
        // Right after the tap the provider and the stored pref are already false, before any
        // reconnect is awaited.
        tap(t.page->pacSection()->row()->toggle());
        QCOMPARE(t.c().read(pacModeProvider), false);
        // The getBool default is true, so a missing key would fail the compare.
        QCOMPARE(t.f.prefs->getBool(QStringLiteral("orvex_pac_mode"), true), false);
        if (!connected) {
            drainEvents();
            QVERIFY(t.tunnel().connects.isEmpty());
            return;
        }
        QTRY_COMPARE(t.tunnel().connects.size(), 1);
        QCOMPARE(t.tunnel().connects.first().pacMode, false);
    }

    // The tunnel may stop, move to another node or begin signing out while
    // the reconnect reads the rule-set paths: it looks again after that wait
    // and never restarts the node it saw before.
    void reconnectLooksAgainAfterTheWait_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<qint64>("reconnectedTo"); // 0: no connect
        QTest::newRow("disconnected") << "disconnect" << qint64(0);
        QTest::newRow("signing out") << "sign-out" << qint64(0);
        QTest::newRow("connecting to another node") << "connecting" << qint64(0);
        QTest::newRow("connected to another node") << "switched" << qint64(9);
        QTest::newRow("nothing changed") << "" << qint64(8);
    }
    void reconnectLooksAgainAfterTheWait()
    {
        QFETCH(QString, meanwhile);
        QFETCH(qint64, reconnectedTo);
        // Gate for the overridden rule-set paths provider. The reconnect stays suspended on it
        // until deliver, which leaves time to change the tunnel state.
        const OneShot<bool> pathsRead;
        HomeSetup s;
        s.extra << overrideWith(localRuleSetPathsProvider, [pathsRead](Ref) -> QCoro::Task<RuleSetPaths> {
            co_await pathsRead;
            co_return RuleSetPaths();
        });
        RulesTab t(std::move(s));
        t.connectTo(server(8, QStringLiteral("日本 02")));
        // RulesReconnect is built directly so the test holds the running task and can act between
        // its start and its end.
        const auto reconnect = std::make_shared<RulesReconnect>(&t.c());
        // Started before the state change; it suspends when it awaits the gated paths provider.
        QCoro::Task<bool> running = RulesReconnect::request(reconnect, RulesReconnect::Target::connectedServer);
        if (meanwhile == QLatin1String("disconnect"))
            runTask(t.tunnel().disconnect());
        else if (meanwhile == QLatin1String("sign-out"))
            t.tunnel().setState(TunnelStatus::disconnecting, server(8, QStringLiteral("日本 02")));
        else if (meanwhile == QLatin1String("connecting"))
            t.tunnel().setState(TunnelStatus::connecting, server(9, QStringLiteral("美国 01")));
        else if (meanwhile == QLatin1String("switched"))
            t.tunnel().setState(TunnelStatus::connected, server(9, QStringLiteral("美国 01")));
        // Releases the wait; the reconnect resumes and must read the tunnel state again.
        pathsRead.deliver(true);
        // runTask drives the task to completion; the result says whether it connected.
        const bool connected = runTask(std::move(running));
        if (reconnectedTo == 0) {
            QVERIFY(!connected);
            // In disconnect, sign-out (disconnecting) and connecting-elsewhere no connect may
            // happen at all.
            QVERIFY(t.tunnel().connects.isEmpty());
            return;
        }
        QVERIFY(connected);
        QCOMPARE(t.tunnel().connects.size(), 1);
        // After a switch to node 9 it reconnects to 9; with nothing changed it reconnects to 8,
        // the node seen at the start.
        QCOMPARE(t.tunnel().connects.first().server->id, reconnectedTo);
    }

    // The other switches take effect at the next connect.
    void otherSwitchesDoNotReconnect()
    {
        RulesTab t;
        t.connectTo(server(2, QStringLiteral("日本 02")));
        // Four switches flipped while connected; each is saved below, yet none reconnects.
        tap(t.page->tunSection()->row()->toggle());
        tap(t.page->fragmentSection()->deepRow()->toggle());
        tap(t.page->lanSection()->row()->toggle());
        tap(t.page->defaultRules()->finalRow()->toggle());
        drainEvents();
        QVERIFY(t.c().read(tunModeProvider));
        QVERIFY(t.c().read(deepFragmentProvider));
        QVERIFY(t.c().read(lanProxyEnabledProvider));
        QVERIFY(t.c().read(defaultFinalProxyProvider));
        QVERIFY(t.tunnel().connects.isEmpty());
    }

    // A switch of the theme recolours the whole tab (no style of the old
    // theme is left) and keeps what the user was doing.
    void followsTheTheme_data()
    {
        QTest::addColumn<bool>("fromDark");
        QTest::newRow("light to dark") << false;
        QTest::newRow("dark to light") << true;
    }
    void followsTheTheme()
    {
        QFETCH(bool, fromDark);
        const ThemeMode from = fromDark ? ThemeMode::dark : ThemeMode::light;
        const ThemeMode to = fromDark ? ThemeMode::light : ThemeMode::dark;
        // The old theme is applied before the tab is built, so every widget starts with its
        // colours.
        Theme::apply(from);
        RulesTab t;
        // As the application does: the setting applies the theme.
        t.c().listen(themeModeProvider, &t.f.window, [](ThemeMode, ThemeMode mode) { Theme::apply(mode); });
        runTask(t.c().notifier(themeModeProvider)->set(from));
        Container &c = t.c();
        // Twelve direct rules make the page tall enough to scroll and give the tab label "直连 12".
        for (int i = 0; i < 12; ++i)
            runTask(c.notifier(customDirectRulesProvider)->add(QStringLiteral("r%1.example").arg(i)));
        _CustomRulesSection *custom = t.page->customRules();
        // Tab 2 is the direct-rules tab, per the label list checked later.
        custom->selectTab(2);
        QTest::keyClicks(custom->directInput()->field(), QStringLiteral("half.exa"));
        QTest::keyClicks(t.page->logPanel()->searchField(), QStringLiteral("google"));
        // Scrolls to the custom block; scrolled > 0 makes the later restore check meaningful.
        t.page->scrollArea()->verticalScrollBar()->setValue(custom->y());
        const int scrolled = t.page->scrollArea()->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        // The colour names only one of the two schemes has.
        auto namesOf = [](const ColorScheme &cs) {
            QSet<QString> out;
            for (const QColor &col : {cs.primary, cs.onPrimary, cs.primaryContainer, cs.onPrimaryContainer,
                                      cs.secondaryContainer, cs.onSecondaryContainer, cs.error, cs.surface,
                                      cs.onSurface, cs.surfaceVariant, cs.onSurfaceVariant, cs.outlineVariant})
                out << col.name();
            return out;
        };
        // The custom-rules block's accent (its backup links) is the brand's
        // colour in both themes, as the light primary is.
        const QSet<QString> accents{QColor(0x67, 0x50, 0xA4).name()};
        // fromNames - toNames holds only colours of the old theme; toNames - fromNames only those
        // of the new.
        const QSet<QString> fromNames = namesOf(ColorScheme::forBrightness(fromDark)) - accents;
        const QSet<QString> toNames = namesOf(ColorScheme::forBrightness(!fromDark)) - accents;
        auto styledWith = [&t](const QSet<QString> &names) {
            QStringList out;
            for (QWidget *w : t.page->findChildren<QWidget *>()) {
                // Lowercased so hex written in upper case in a sheet still matches name().
                const QString sheet = w->styleSheet().toLower();
                for (const QString &name : names) {
                    if (sheet.contains(name))
                        out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName() +
                                   QLatin1Char(' ') + name;
                }
            }
            return out;
        };
        // The block's own background, as painted.
        auto background = [](QWidget *block) {
            // Renders the block and samples its centre column 3 px above the bottom edge, where
            // its own background shows.
            return block->grab().toImage().pixelColor(block->width() / 2, block->height() - 3);
        };
        // Before the switch some widget must use an old-only colour, otherwise the emptiness check
        // after the switch would prove nothing.
        QVERIFY(!styledWith(fromNames - toNames).isEmpty());
        QCOMPARE(background(t.page->defaultRules()), ColorScheme::forBrightness(fromDark).surface);

        runTask(c.notifier(themeModeProvider)->set(to));
        QCOMPARE(Theme::isDark(), !fromDark);
        // Polls because restyling may be deferred; on failure it lists each widget and colour that
        // is left over.
        QTRY_VERIFY2(styledWith(fromNames - toNames).isEmpty(),
                     qPrintable(styledWith(fromNames - toNames).join(QStringLiteral(", "))));
        QVERIFY(!styledWith(toNames - fromNames).isEmpty());
        for (QWidget *block : std::initializer_list<QWidget *>{t.page->customRules(), t.page->defaultRules(),
                                                               t.page->tunSection(), t.page->logPanel()})
            QCOMPARE(background(block), ColorScheme::forBrightness(!fromDark).surface);

        // Re-fetched because the block may have been rebuilt by the theme change.
        custom = t.page->customRules();
        QCOMPARE(custom->selectedTab(), 2);
        QVERIFY(custom->directList()->isVisibleTo(t.page));
        QCOMPARE(custom->directInput()->field()->text(), QStringLiteral("half.exa"));
        QCOMPARE(t.page->logPanel()->searchField()->text(), QStringLiteral("google"));
        QCOMPARE(custom->tabBar()->texts(), QStringList({"代理", "应用", "直连 12"}));
        // Polls because restoring the scroll position can wait for the relayout.
        QTRY_COMPARE(t.page->scrollArea()->verticalScrollBar()->value(), scrolled);
        // The rebuilt tab works as before.
        custom->directList()->removeButton(0)->click();
        QCOMPARE(c.read(customDirectRulesProvider).size(), 11);
        // Theme is global, so light is restored for the tests that follow.
        Theme::apply(ThemeMode::light);
    }
};

QTEST_MAIN(TestRulesPage)
#include "tst_rules_page.moc"
