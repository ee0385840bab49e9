// The tray model for every status, the change test, and the dispatch of
// clicks, over a recording tray icon.

#include "services/tray_service.h"
#include "support/fake_tray_icon.h"
#include "support/run_task.h"

#include <QStandardPaths>
#include <QTest>

// Registering the enum lets TunnelStatus be a column in everyStatus_data.
Q_DECLARE_METATYPE(TunnelStatus)

class TestTrayService : public QObject {
    Q_OBJECT

    FakeTrayIcon *m_icon = nullptr;
    std::unique_ptr<TrayService> m_tray;

    // Items with an empty key, such as separators and the status line, are skipped, so the checks
    // ask only which actions are offered.
    static QStringList keys(const QList<TrayMenuItem> &items)
    {
        QStringList out;
        for (const TrayMenuItem &i : items)
            if (!i.key.isEmpty())
                out << i.key;
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // A fresh service for every test; each time the factory runs it points m_icon at the new
        // fake icon, so checks read the icon currently in use.
        m_tray = std::make_unique<TrayService>([this] {
            auto icon = std::make_unique<FakeTrayIcon>();
            m_icon = icon.get();
            return icon;
        });
        runTask(m_tray->init());
    }

    void initialPicture()
    {
        // Before any update the service shows the disconnected picture; index 4 of the menu is the
        // status line and index 5 the action that follows it.
        QCOMPARE(m_icon->icon, QStringLiteral("assets/icons/tray_disconnected.ico"));
        QCOMPARE(m_icon->toolTip, QStringLiteral("Velmora · 未连接"));
        QCOMPARE(m_icon->labels(),
                 (QStringList{"Velmora", "-", "显示主界面", "-", "○ 未连接", "快速连接", "-", "代理模式", "  智能分流",
                              "  全局代理", "  直连模式", "TUN 透明代理", "-", "开机自启动", "-", "退出 Velmora"}));
    }

    void everyStatus_data()
    {
        QTest::addColumn<TunnelStatus>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("action"); // key of item 6, empty when left out
        QTest::newRow("connected with a name") << TunnelStatus::connected << "香港 01"
                                               << "tray_connected"
                                               << "Velmora · 已连接 — 香港 01"
                                               << "● 已连接  —  香港 01"
                                               << "disconnect";
        QTest::newRow("connected without a name") << TunnelStatus::connected << ""
                                                  << "tray_connected"
                                                  << "Velmora · 已连接"
                                                  << "● 已连接"
                                                  << "disconnect";
        QTest::newRow("connecting") << TunnelStatus::connecting << ""
                                    << "tray_connecting"
                                    << "Velmora · 连接中…"
                                    << "◌ 连接中…"
                                    << "";
        QTest::newRow("disconnecting") << TunnelStatus::disconnecting << ""
                                       << "tray_connecting"
                                       << "Velmora · 断开中…"
                                       << "◌ 断开中…"
                                       << "";
        QTest::newRow("error") << TunnelStatus::error << ""
                               << "tray_error"
                               << "Velmora · 错误"
                               << "✕ 连接错误"
                               << "connect";
        // Switching is drawn exactly like disconnected, offering connect.
        QTest::newRow("switching") << TunnelStatus::switching << ""
                                   << "tray_disconnected"
                                   << "Velmora · 未连接"
                                   << "○ 未连接"
                                   << "connect";
        // A server name sent with disconnected is not shown: the tooltip and status line carry no
        // name.
        QTest::newRow("disconnected") << TunnelStatus::disconnected << "x"
                                      << "tray_disconnected"
                                      << "Velmora · 未连接"
                                      << "○ 未连接"
                                      << "connect";
    }
    void everyStatus()
    {
        QFETCH(TunnelStatus, status);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, tooltip);
        QFETCH(QString, line);
        QFETCH(QString, action);
        TrayUpdate u;
        u.status = status;
        // An empty name leaves serverName unset, so the "without a name" row sends no name at all.
        if (!name.isEmpty())
            u.serverName = name;
        runTask(m_tray->update(u));
        QCOMPARE(m_icon->icon, QStringLiteral("assets/icons/") + icon + QStringLiteral(".ico"));
        QCOMPARE(m_icon->toolTip, tooltip);
        QCOMPARE(m_icon->menu[4].label, line);
        QVERIFY(!m_icon->menu[4].enabled);
        const QStringList k = keys(m_icon->menu);
        // Exactly one of connect and disconnect is offered, or neither while connecting or
        // disconnecting.
        QCOMPARE(k.contains("connect"), action == "connect");
        QCOMPARE(k.contains("disconnect"), action == "disconnect");
        if (action == "connect")
            QCOMPARE(m_icon->menu[5].label, QStringLiteral("快速连接"));
        if (action == "disconnect")
            QCOMPARE(m_icon->menu[5].label, QStringLiteral("断开连接"));
    }

    void checkMarks()
    {
        // Fields left out of the update keep the value held; the three mode items act as a set in
        // which only the current mode is checked.
        runTask(m_tray->update({.proxyMode = ProxyMode::global, .tunMode = true, .autostart = true}));
        auto checked = [this](const char *key) { return TrayMenuItem::findByKey(m_icon->menu, key)->checked; };
        QVERIFY(!checked("mode_rules"));
        QVERIFY(checked("mode_global"));
        QVERIFY(!checked("mode_direct"));
        QVERIFY(checked("tun"));
        QVERIFY(checked("autostart"));
    }

    void sameValuesSendNothing()
    {
        // Traced: the held state becomes connected with name A; the next update repeats it
        // alongside the initial rules, tun off and autostart off, and the empty update holds
        // nothing new, so no call reaches the icon.
        runTask(m_tray->update({.status = TunnelStatus::connected, .serverName = QStringLiteral("A")}));
        m_icon->calls.clear();
        runTask(m_tray->update({.status = TunnelStatus::connected,
                                .proxyMode = ProxyMode::rules,
                                .tunMode = false,
                                .autostart = false,
                                .serverName = QStringLiteral("A")}));
        runTask(m_tray->update({}));
        QVERIFY(m_icon->calls.isEmpty());
        // A change redraws icon, tooltip and the whole menu, in that order.
        runTask(m_tray->update({.proxyMode = ProxyMode::global}));
        QCOMPARE(m_icon->calls, (QStringList{"icon", "toolTip", "menu"}));
        QCOMPARE(m_icon->toolTip, QStringLiteral("Velmora · 已连接 — A"));
        // clearServerName is the way to drop a held name, since simply leaving serverName out
        // keeps it.
        runTask(m_tray->update({.clearServerName = true}));
        QCOMPARE(m_icon->toolTip, QStringLiteral("Velmora · 已连接"));
        QCOMPARE(m_icon->menu[4].label, QStringLiteral("● 已连接"));
    }

    // A new main shell after signing in again while connected: init draws
    // the state held, not "disconnected", and the first update (same values)
    // then needs no change.
    void initShowsTheHeldState()
    {
        runTask(m_tray->update({.status = TunnelStatus::connected, .serverName = QStringLiteral("B")}));
        // destroy removes the icon; the second init makes a new one through the factory, and the
        // service's held state survives.
        runTask(m_tray->destroy());
        QVERIFY(m_icon->removed);
        runTask(m_tray->init());
        runTask(m_tray->update({.status = TunnelStatus::connected, .serverName = QStringLiteral("B")}));
        QCOMPARE(m_icon->icon, QStringLiteral("assets/icons/tray_connected.ico"));
        QCOMPARE(m_icon->toolTip, QStringLiteral("Velmora · 已连接 — B"));
    }

    void clicksReachTheRoutines()
    {
        QStringList log;
        // Each routine appends to the log, so the order of entries shows the order in which the
        // clicks were dispatched.
        m_tray->showRoutine = [&] { log << "show"; };
        m_tray->connectRoutine = [&] { log << "connect"; };
        m_tray->disconnectRoutine = [&] { log << "disconnect"; };
        m_tray->proxyModeRoutine = [&](ProxyMode m) { log << proxyModeText(m); };
        m_tray->tunRoutine = [&](bool on) { log << QStringLiteral("tun %1").arg(on); };
        m_tray->autostartRoutine = [&] { log << "autostart"; };
        m_tray->quitRoutine = [&] { log << "quit"; };

        // Disconnected at this point, so connect is offered and disconnect is not; the key doubles
        // as the failure message.
        for (const char *key :
             {"show", "connect", "mode_rules", "mode_global", "mode_direct", "tun", "autostart", "quit"})
            QVERIFY2(m_icon->clickKey(key), key);
        // Connecting and marking tun makes disconnect available and reverses the value the tun
        // routine receives.
        runTask(m_tray->update({.status = TunnelStatus::connected, .tunMode = true}));
        QVERIFY(m_icon->clickKey("disconnect"));
        QVERIFY(m_icon->clickKey("tun")); // marked: the routine gets false
        QCOMPARE(log, (QStringList{"show", "connect", "ProxyMode.rules", "ProxyMode.global", "ProxyMode.direct",
                                   "tun 1", "autostart", "quit", "disconnect", "tun 0"}));
        // Clicking does not move a mark by itself.
        QVERIFY(TrayMenuItem::findByKey(m_icon->menu, "tun")->checked);

        log.clear();
        // A left press runs the show routine; a right press only pops up the menu, counted by the
        // fake icon.
        m_icon->press(TrayIcon::Button::left);
        QCOMPARE(log, QStringList{"show"});
        m_icon->press(TrayIcon::Button::right);
        QCOMPARE(m_icon->popUps, 1);

        // Disabled items and unknown ids do nothing.
        m_icon->menuItemClicked(m_icon->menu[0].id);
        // -5 matches no item, and menu[0] is the disabled title, so neither reaches a routine.
        m_icon->menuItemClicked(-5);
        QCOMPARE(log, QStringList{"show"});
    }

    // With no routine assigned, clicks and presses must pass without a crash; nothing else is
    // checked.
    void routinesNotSetDoNothing()
    {
        QVERIFY(m_icon->clickKey("quit"));
        QVERIFY(m_icon->clickKey("tun"));
        m_icon->press(TrayIcon::Button::left);
    }

    void initListensOnce()
    {
        int shows = 0;
        m_tray->showRoutine = [&] { ++shows; };
        // A repeated init must not subscribe to the icon twice: one press gives one show, and
        // after destroy presses reach nothing.
        runTask(m_tray->init());
        runTask(m_tray->init());
        m_icon->press(TrayIcon::Button::left);
        QCOMPARE(shows, 1);
        runTask(m_tray->destroy());
        m_icon->press(TrayIcon::Button::left);
        QCOMPARE(shows, 1);
    }
};

QTEST_GUILESS_MAIN(TestTrayService)
#include "tst_tray_service.moc"
