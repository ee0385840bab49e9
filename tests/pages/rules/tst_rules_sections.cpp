/*
 * Checks the rules tab's switch blocks and built-in rules view. Each test builds a RulesTab, sets
 * providers through notifiers or Container::set, then compares the rows, switch states and texts
 * shown. For writes it checks the provider, the stored pref, the snack message and SingboxConfig's
 * static fragment flags. unmatchedRowFollowsTheConfiguration also builds a configuration document
 * from the current connect request, so the shown label and route.final are held to agree. The
 * fragment flags are static and shared by all tests, so tests that flip them set them back.
 */
#include <QtTest>

#include "pages/rules/default_rules_section.h"
#include "pages/rules/switch_sections.h"
#include "platform/gui/desktop/clipboard.h"
#include "providers/connect_request_reader.h"
#include "rules_fixture.h"
#include "services/singbox_config.h"
#include "support/drain_events.h"
#include "support/run_task.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QToolButton>

// Lets lanBlock_data use std::optional<QString> as a QTest column.
Q_DECLARE_METATYPE(std::optional<QString>)

// The switch blocks and the built-in rules view: what each shows for each
// mode and setting, and what each control writes.
class TestRulesSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void builtInRows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("finalProxy");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("finalSwitch");
        // Six titles in rules mode only; the other modes lack the "已知境外域名" row.
        const QStringList five{"局域网地址", "中国大陆域名", "Apple 服务", "Google 服务", "其余流量"};
        const QStringList six{"局域网地址", "中国大陆域名", "Apple 服务", "Google 服务", "已知境外域名", "其余流量"};
        // In rules mode the last row follows finalProxy, and the switch for it exists.
        QTest::newRow("rules, unmatched direct") << int(ProxyMode::rules) << false << six
                                                 << QStringList{"直连", "直连", "直连", "代理", "代理", "直连"} << true;
        QTest::newRow("rules, unmatched proxied")
            << int(ProxyMode::rules) << true << six << QStringList{"直连", "直连", "直连", "代理", "代理", "代理"}
            << true;
        QTest::newRow("global") << int(ProxyMode::global) << false << five
                                << QStringList{"直连", "直连", "直连", "代理", "代理"} << false;
        // Direct mode ignores finalProxy = true: the last row stays direct and no switch is
        // offered; global always proxies.
        QTest::newRow("direct, setting ignored")
            << int(ProxyMode::direct) << true << five << QStringList{"直连", "直连", "直连", "代理", "直连"} << false;
    }
    void builtInRows()
    {
        QFETCH(int, mode);
        QFETCH(bool, finalProxy);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, actions);
        QFETCH(bool, finalSwitch);
        RulesTab t;
        // PAC off: with it on, unmatched traffic always goes to the proxy
        // (unmatchedRowFollowsTheConfiguration).
        runTask(t.c().notifier(pacModeProvider)->setValue(false));
        t.c().set(proxyModeProvider, ProxyMode(mode));
        runTask(t.c().notifier(defaultFinalProxyProvider)->setValue(finalProxy));
        _DefaultRulesSection *block = t.page->defaultRules();
        QStringList gotTitles, gotActions;
        for (const _RuleEntry &e : block->shownEntries()) {
            gotTitles << e.title;
            gotActions << e.actionLabel;
            // The pill takes the proxy colours exactly on "代理" rows.
            QCOMPARE(e.proxy, e.actionLabel == QStringLiteral("代理"));
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotActions, actions);
        // The badge counts the rows shown: 6 in rules mode, 5 otherwise.
        QCOMPARE(block->badgeText(), QString::number(titles.size()) + QStringLiteral(" 条"));
        QCOMPARE(block->finalRow() != nullptr, finalSwitch);
        if (finalSwitch) {
            QCOMPARE(block->finalRow()->toggle()->isChecked(), finalProxy);
            // The subtitle warns about the current choice: losing unlisted sites when on, direct
            // exit when off.
            QCOMPARE(block->finalRow()->subtitle(), finalProxy
                                                        ? QStringLiteral("关闭后，未收录的境外网站可能无法访问")
                                                        : QStringLiteral("未匹配的域名/IP 将直连，可能影响境外访问"));
        }
    }

    // The unmatched-traffic row says what the written configuration does:
    // PAC (rules mode, TUN off) sends it to the proxy whatever the switch.
    void unmatchedRowFollowsTheConfiguration_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("pac");
        QTest::addColumn<bool>("tun");
        QTest::addColumn<bool>("finalProxy");
        QTest::addColumn<QString>("shown");
        // Summary of the rows: in rules mode PAC without TUN forces proxy; under TUN, PAC has no
        // effect and the switch decides; global always proxies; direct always goes direct.
        const int rules = int(ProxyMode::rules), global = int(ProxyMode::global), direct = int(ProxyMode::direct);
        QTest::newRow("rules, PAC on, switch off") << rules << true << false << false << "代理";
        QTest::newRow("rules, PAC on, switch on") << rules << true << false << true << "代理";
        QTest::newRow("rules, PAC off, switch off") << rules << false << false << false << "直连";
        QTest::newRow("rules, PAC off, switch on") << rules << false << false << true << "代理";
        QTest::newRow("rules, PAC on under TUN, switch off") << rules << true << true << false << "直连";
        QTest::newRow("rules, PAC on under TUN, switch on") << rules << true << true << true << "代理";
        QTest::newRow("global, PAC on, switch off") << global << true << false << false << "代理";
        QTest::newRow("global, PAC off, switch off") << global << false << false << false << "代理";
        QTest::newRow("direct, PAC on, switch on") << direct << true << false << true << "直连";
        QTest::newRow("direct, PAC off, switch on") << direct << false << false << true << "直连";
    }
    void unmatchedRowFollowsTheConfiguration()
    {
        QFETCH(int, mode);
        QFETCH(bool, pac);
        QFETCH(bool, tun);
        QFETCH(bool, finalProxy);
        QFETCH(QString, shown);
        RulesTab t;
        // Set after the tab is built: the row follows each change.
        t.c().set(proxyModeProvider, ProxyMode(mode));
        runTask(t.c().notifier(pacModeProvider)->setValue(pac));
        runTask(t.c().notifier(tunModeProvider)->setValue(tun));
        runTask(t.c().notifier(defaultFinalProxyProvider)->setValue(finalProxy));
        // The last entry is the unmatched-traffic row.
        const _RuleEntry last = t.page->defaultRules()->shownEntries().last();
        QCOMPARE(last.title, QStringLiteral("其余流量"));
        QCOMPARE(last.actionLabel, shown);
        QCOMPARE(last.proxy, shown == QStringLiteral("代理"));
        // A full document built from the same state; route.final must be "proxy" exactly when the
        // row shows proxy.
        const Json config = SingboxConfig::buildDocument(
            server(1, QStringLiteral("香港"), QStringLiteral("hk.example"), 443), readConnectRequest(t.c()));
        QCOMPARE(QString::fromStdString(config["route"]["final"].get<std::string>()),
                 shown == QStringLiteral("代理") ? QStringLiteral("proxy") : QStringLiteral("direct"));
    }

    void unmatchedSwitchSavesAndSays()
    {
        HomeSetup s;
        RulesTab t(s);
        runTask(t.c().notifier(pacModeProvider)->setValue(false)); // else the row reads "代理" either way
        runTask(t.c().notifier(defaultFinalProxyProvider)->setValue(true));
        // Connected, so the absence of connects below shows that this switch only saves.
        t.connectTo(server(1, QStringLiteral("香港")));
        tap(t.page->defaultRules()->finalRow()->toggle());
        QCOMPARE(t.c().read(defaultFinalProxyProvider), false);
        // Default true passed to getBool, so a missing key fails.
        QCOMPARE(t.f.prefs->getBool(QStringLiteral("orvex_default_final_proxy"), true), false);
        // The snack shows for 2000 ms to say the change applies at the next connect.
        QCOMPARE(t.f.snack(), QStringLiteral("设置已保存，重新连接后生效"));
        QCOMPARE(t.f.snackMs(), 2000);
        QCOMPARE(t.page->defaultRules()->shownEntries().last().actionLabel, QStringLiteral("直连"));
        drainEvents();
        QVERIFY(t.tunnel().connects.isEmpty());
    }

    // The PAC switch is usable in rules mode only; outside it reads off and
    // is disabled while the stored setting stays as it is.
    void pacSwitchShownValue_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        // Only rules mode enables the switch. Outside it the switch reads off even with a stored
        // true.
        QTest::newRow("rules, on") << int(ProxyMode::rules) << true << true << true;
        QTest::newRow("rules, off") << int(ProxyMode::rules) << false << false << true;
        QTest::newRow("global, on") << int(ProxyMode::global) << true << false << false;
        QTest::newRow("direct, on") << int(ProxyMode::direct) << true << false << false;
        QTest::newRow("global, off") << int(ProxyMode::global) << false << false << false;
    }
    void pacSwitchShownValue()
    {
        QFETCH(int, mode);
        QFETCH(bool, stored);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        RulesTab t;
        runTask(t.c().notifier(pacModeProvider)->setValue(stored));
        t.c().set(proxyModeProvider, ProxyMode(mode));
        _PacModeSection *pac = t.page->pacSection();
        QCOMPARE(pac->row()->toggle()->isChecked(), checked);
        QCOMPARE(pac->row()->toggle()->isEnabled(), enabled);
        QCOMPARE(pac->row()->isDimmed(), !enabled);
        QCOMPARE(pac->notesShown(), enabled);
        QCOMPARE(pac->row()->subtitle(), enabled ? QStringLiteral("浏览器默认直连，仅 Google/YouTube 等被墙域名走代理")
                                                 : QStringLiteral("仅智能分流模式下可用"));
        if (enabled)
            QVERIFY(pac->statusText().startsWith(stored ? QStringLiteral("已启用：") : QStringLiteral("已关闭：")));
        // Showing off outside rules mode leaves the stored value untouched.
        QCOMPARE(t.c().read(pacModeProvider), stored);
        // Back in rules mode the stored value shows again.
        t.c().set(proxyModeProvider, ProxyMode::rules);
        QCOMPARE(pac->row()->toggle()->isChecked(), stored);
        QVERIFY(pac->row()->toggle()->isEnabled());
    }

    void pacNotes()
    {
        RulesTab t;
        _PacModeSection *pac = t.page->pacSection();
        QCOMPARE(pac->hintText(),
                 QStringLiteral("自定义代理规则也会加入 PAC 列表；点击\"更新规则集\"可下载 500+ 条被墙域名列表"));
        // With PAC off, both the status text and the hint change.
        runTask(t.c().notifier(pacModeProvider)->setValue(false));
        QCOMPARE(pac->statusText(),
                 QStringLiteral("已关闭：所有流量经过 sing-box 精确分流，由内置规则集决定直连或代理"));
        QCOMPARE(pac->hintText(),
                 QStringLiteral("开启后国内域名直接出境，速度更快；遇到未收录的被墙域名可手动加入代理规则"));
    }

    // An assistive tool's "Toggle" (no click) writes the setting as a tap
    // does, and each switch is named after its row.
    void assistiveToggleWritesTheSetting_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("TUN") << "tun"
                             << "orvex_tun_mode"
                             << "代理全部网络流量";
        QTest::newRow("record fragment") << "record"
                                         << "orvex_record_fragment"
                                         << "Record 分片（推荐）";
        QTest::newRow("deep fragment") << "deep"
                                       << "orvex_deep_fragment"
                                       << "TCP 深度分片";
        QTest::newRow("PAC") << "pac"
                             << "orvex_pac_mode"
                             << "PAC 模式";
        QTest::newRow("LAN") << "lan"
                             << "orvex_lan_proxy"
                             << "允许局域网设备连接";
        QTest::newRow("unmatched traffic") << "final"
                                           << "orvex_default_final_proxy"
                                           << "未匹配流量走代理";
    }
    void assistiveToggleWritesTheSetting()
    {
        QFETCH(QString, which);
        QFETCH(QString, key);
        QFETCH(QString, name);
        RulesTab t;
        // Picks the row by name; any other value, here "final", falls through to the
        // unmatched-traffic row.
        _SwitchRow *row = which == "tun"      ? t.page->tunSection()->row()
                          : which == "record" ? t.page->fragmentSection()->recordRow()
                          : which == "deep"   ? t.page->fragmentSection()->deepRow()
                          : which == "pac"    ? t.page->pacSection()->row()
                          : which == "lan"    ? t.page->lanSection()->row()
                                              : t.page->defaultRules()->finalRow();
        ToggleSwitch *s = row->toggle();
        const bool before = s->isChecked();
        // Uses the accessibility action rather than a click, so the write must not depend on mouse
        // handling.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(s);
        QVERIFY(iface && iface->actionInterface());
        QCOMPARE(iface->text(QAccessible::Name), name);
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(s->isChecked(), !before);
        // Polls because the pref may be written after doAction returns; before is the default, so
        // a missing key fails.
        QTRY_COMPARE(t.f.prefs->getBool(key, before), !before);
        QCOMPARE(s->isChecked(), !before);
        // Resets the static builder flags to record on and deep off, since the record and deep
        // rows change them for later tests.
        SingboxConfig::recordFragment = true;
        SingboxConfig::deepFragment = false;
    }

    void tunSwitchAndItsNote()
    {
        RulesTab t;
        _TunModeSection *tun = t.page->tunSection();
        // TUN starts off with the warning hidden; the warning follows each tap of the switch.
        QVERIFY(!tun->row()->toggle()->isChecked());
        QVERIFY(!tun->warningShown());
        tap(tun->row()->toggle());
        QVERIFY(t.c().read(tunModeProvider));
        QVERIFY(t.f.prefs->getBool(QStringLiteral("orvex_tun_mode"), false));
        QVERIFY(tun->warningShown());
        tap(tun->row()->toggle());
        QVERIFY(!tun->warningShown());
    }

    // The fragment switches reach the configuration builder's flags at once.
    void fragmentSwitchesSetTheBuilderFlags()
    {
        RulesTab t;
        _FragmentSection *frag = t.page->fragmentSection();
        // Record starts on and deep starts off; each tap flips its builder flag at once.
        QVERIFY(frag->recordRow()->toggle()->isChecked());
        QVERIFY(!frag->deepRow()->toggle()->isChecked());
        tap(frag->recordRow()->toggle());
        tap(frag->deepRow()->toggle());
        QVERIFY(!SingboxConfig::recordFragment);
        QVERIFY(SingboxConfig::deepFragment);
        QCOMPARE(t.f.prefs->getBool(QStringLiteral("orvex_deep_fragment"), false), true);
        // Tapping both again restores the default flags for the other tests.
        tap(frag->recordRow()->toggle());
        tap(frag->deepRow()->toggle());
        QVERIFY(SingboxConfig::recordFragment);
        QVERIFY(!SingboxConfig::deepFragment);
    }

    void lanBlock_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QStringList>("details");
        // The warning appears whenever sharing is on, with or without an address.
        const QString warning = QStringLiteral("共享代理没有密码，同一网络中的任何设备都能使用");
        QTest::newRow("off") << false << std::optional<QString>(QStringLiteral("192.168.1.23")) << QStringList();
        // HTTP and SOCKS5 share port 10808 on the detected address.
        QTest::newRow("on with an address")
            << true << std::optional<QString>(QStringLiteral("192.168.1.23"))
            << QStringList{"HTTP 192.168.1.23:10808", "SOCKS5 192.168.1.23:10808",
                           "在其他设备的 Wi-Fi 代理设置中填入以上地址即可共享。", warning};
        QTest::newRow("on without an address")
            << true << std::optional<QString>() << QStringList{"无法检测本机 IP 地址", warning};
    }
    void lanBlock()
    {
        QFETCH(bool, on);
        QFETCH(std::optional<QString>, address);
        QFETCH(QStringList, details);
        // The second argument supplies the local IP provider's result, nullopt meaning none.
        RulesTab t({}, address);
        // Waits for the address lookup so the details reflect its result.
        QTRY_VERIFY(t.c().read(localIpProvider).hasValue());
        if (on)
            tap(t.page->lanSection()->row()->toggle());
        QCOMPARE(t.c().read(lanProxyEnabledProvider), on);
        QTRY_COMPARE(t.page->lanSection()->detailTexts(), details);
    }

    // While the address is still being looked up the block says it has none.
    void lanAddressWhileLoading()
    {
        HomeSetup s;
        auto gate = std::make_shared<bool>(false);
        // The override polls the gate every 10 ms, keeping the lookup pending until the test
        // releases it.
        s.extra << overrideWith(localIpProvider, [gate](Ref) -> QCoro::Task<std::optional<QString>> {
            while (!*gate)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            co_return QStringLiteral("10.0.0.8");
        });
        // Built directly on a PageFixture with the overrides instead of through RulesTab.
        PageFixture f(s.overrides());
        auto *page = new RulesPage(nullptr, f.container.get());
        f.stack->setRoot(QStringLiteral("rules"), page);
        runTask(f.container->notifier(lanProxyEnabledProvider)->setValue(true));
        // While the lookup is pending the block says it has no address and shows no cards.
        QCOMPARE(page->lanSection()->detailTexts().first(), QStringLiteral("无法检测本机 IP 地址"));
        QVERIFY(!page->lanSection()->cardsShown());
        *gate = true;
        QTRY_VERIFY(page->lanSection()->cardsShown());
        // Once the lookup resolves, the cards appear with the port appended to the address.
        QCOMPARE(page->lanSection()->cards().first()->address(), QStringLiteral("10.0.0.8:10808"));
    }

    void copyAddress()
    {
        RulesTab t;
        QTRY_VERIFY(t.c().read(localIpProvider).hasValue());
        tap(t.page->lanSection()->row()->toggle());
        QTRY_VERIFY(t.page->lanSection()->cardsShown());
        t.page->lanSection()->cards().last()->copyButton()->click();
        QCOMPARE(Clipboard::text(), QStringLiteral("192.168.1.23:10808"));
        QCOMPARE(t.f.snack(), QStringLiteral("已复制到剪贴板"));
        QCOMPARE(t.f.snackMs(), 2000);
    }
};

QTEST_MAIN(TestRulesSections)
#include "tst_rules_sections.moc"
