// The main shell: automatic refresh with an injected clock, the close dialog,
// the quit sequence against a scripted tunnel, the listeners that keep the
// tray, the last server and the routes current, the error banner and the
// announcement.

#include "pages/plan/plan_page.h"
#include "shell_fixture.h"
#include "widgets/notice_dialog.h"

#include "support/drain_events.h"
#include "widgets/error_banner.h"
#include "widgets/frosted_nav_bar.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>

// Each test function gets a freshly set-up ShellFixture: init calls setUp and cleanup calls
// tearDown, so windows, counters and the injected clock never carry over between functions.
class TestMainShell : public QObject {
    Q_OBJECT
    ShellFixture f;

    // Looks first among top-level widgets, for a dialog with no parent, then among the fixture
    // window's children, for a parented one; only visible dialogs with the given object name
    // count. It returns null when none is found, so QTRY_VERIFY can keep polling until the dialog
    // shows.
    QDialog *findDialog(const QString &name)
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<QDialog *>(w); d && d->objectName() == name && d->isVisible())
                return d;
        }
        for (QDialog *d : f.window->findChildren<QDialog *>(name)) {
            if (d->isVisible())
                return d;
        }
        return nullptr;
    }
    // The failure message names the button that was missing.
    void clickIn(QDialog *dialog, const QString &button)
    {
        auto *b = dialog->findChild<QPushButton *>(button);
        QVERIFY2(b, qPrintable(button));
        b->click();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void tabsAndNavigation()
    {
        // The shell starts on tab 0; emitting tapped drives selection the way a tap on the bar
        // would.
        f.signIn();
        MainShell *shell = f.makeShell();
        QCOMPARE(shell->selectedIndex(), 0);
        QStringList labels;
        for (int i = 0; i < 4; ++i)
            labels << shell->navBar()->pill(i)->meta().label;
        QCOMPARE(labels, (QStringList{"主页", "规则", "商店", "我的"}));
        // Until their screens land, the slots show their tab's title.
        QVERIFY(qobject_cast<PlanPage *>(shell->tab(2)));
        Q_EMIT shell->navBar()->tapped(2);
        QCOMPARE(shell->selectedIndex(), 2);
        QVERIFY(shell->navBar()->pill(2)->isSelected());
        QVERIFY(!shell->navBar()->pill(0)->isSelected());
    }

    // At the window's size every tab ends above the floating bar (its height
    // and margin), so nothing of a tab rests or scrolls under it; the bar's
    // shadow is a painted picture, drawn once, not an effect that renders
    // the content beneath it again.
    void tabsKeepClearOfTheNavigationBar()
    {
        f.signIn();
        MainShell *shell = f.makeShell();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        _FrostedNavBar *bar = shell->navBar();
        // The bar keeps a 16 px margin left, right and below and is 64 px high; for a 400 × 800
        // shell it sits at (16, 720), 368 wide.
        const int w = shell->width(), h = shell->height();
        QCOMPARE(bar->geometry(), QRect(16, h - 16 - 64, w - 32, 64));
        for (int i = 0; i < 4; ++i) {
            shell->selectTab(i);
            QWidget *tab = shell->tab(i);
            // bottom() is inclusive, so the check demands that a tab's last pixel row lies
            // strictly above the bar's top.
            const QRect onShell(tab->mapTo(shell, QPoint(0, 0)), tab->size());
            QVERIFY2(onShell.bottom() < bar->y(), qPrintable(QString::number(i)));
            // Each child is checked by the part it actually shows, mapped into shell coordinates,
            // so a scrolled or overflowing child under the bar fails too.
            for (QWidget *w : tab->findChildren<QWidget *>()) {
                if (!w->isVisible() || w->visibleRegion().isEmpty())
                    continue;
                const QRect shown = w->visibleRegion().boundingRect().translated(w->mapTo(shell, QPoint(0, 0)));
                QVERIFY2(!shown.intersects(bar->geometry()), qPrintable(w->metaObject()->className()));
            }
        }
        // Walks from the bar up to the top: no graphics effect on the bar or any ancestor.
        for (QWidget *w = bar; w; w = w->parentWidget())
            QVERIFY(!w->graphicsEffect());
        _NavShadow *shadow = bar->shadow();
        QVERIFY(shadow && shadow->isVisible());
        // A mouse-transparent shadow lets presses fall through to the pills beneath it.
        QVERIFY(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(shadow->geometry().contains(bar->geometry()));
        // The first build is awaited; after a tab switch and a forced repaint the count must still
        // be 1, so the picture is reused, not rebuilt.
        QTRY_COMPARE(shadow->pictureBuilds(), 1);
        shell->selectTab(0);
        shell->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(shadow->pictureBuilds(), 1);
        // Clicks on the bar still reach its tabs, not the shadow; the keyboard too.
        QTest::mouseClick(bar->pill(3), Qt::LeftButton);
        QCOMPARE(shell->selectedIndex(), 3);
        // Pills take focus by Tab only, and Space on a focused pill selects its tab.
        QCOMPARE(bar->pill(1)->focusPolicy(), Qt::TabFocus);
        QTest::keyClick(bar->pill(1), Qt::Key_Space);
        QCOMPARE(shell->selectedIndex(), 1);
    }

    void focusRefreshesAtMostEvery300Seconds()
    {
        f.signIn();
        MainShell *shell = f.makeShell();
        QSignalSpy refreshed(shell, &MainShell::autoRefreshed);
        // Counts are taken relative to the calls already made while the shell started.
        const int before = f.panel->count("getUserInfo");

        Q_EMIT f.wm->focused();
        QTRY_COMPARE(refreshed.size(), 1);
        // The signal's argument is true for a refresh that reached the panel; the offline test
        // sees false.
        QCOMPARE(refreshed[0][0].toBool(), true);
        QCOMPARE(f.panel->count("getUserInfo"), before + 1);
        QTRY_VERIFY(f.panel->count("getServers") >= 1);

        // Focus and resume again within 300 s: nothing.
        f.nowMs += 299'999;
        Q_EMIT f.wm->focused();
        shell->didChangeAppLifecycleState(Qt::ApplicationActive);
        drainEvents();
        QCOMPARE(refreshed.size(), 1);

        // 300 s after the first one started: again, reloading servers and plans.
        const int servers = f.panel->count("getServers");
        const int plans = f.panel->count("getPlans");
        // One more millisecond makes exactly 300,000 ms since the first refresh began, so the
        // limit is inclusive.
        f.nowMs += 1;
        shell->didChangeAppLifecycleState(Qt::ApplicationActive);
        QTRY_COMPARE(refreshed.size(), 2);
        QTRY_COMPARE(f.panel->count("getServers"), servers + 1); // watched: at once
        f.c->read(plansProvider);                                // the next read reloads
        QTRY_COMPARE(f.panel->count("getPlans"), plans + 1);
    }

    void unreachablePanelKeepsTheLastData()
    {
        // Two servers are loaded while online and awaited, so a cached list exists before the
        // panel goes away.
        f.panel->servers = {ScriptedPanelAdapter::server(1, "a"), ScriptedPanelAdapter::server(2, "b")};
        f.signIn();
        MainShell *shell = f.makeShell();
        f.window->show();
        QTRY_COMPARE(f.c->read(serversProvider).valueOr({}).size(), 2);
        f.panel->offline = true;
        QSignalSpy refreshed(shell, &MainShell::autoRefreshed);
        Q_EMIT f.wm->focused();
        QTRY_COMPARE(refreshed.size(), 1);
        // false reports the failed refresh; the user stays signed in and sees a 2000 ms notice.
        QCOMPARE(refreshed[0][0].toBool(), false);
        Snackbar *bar = Snackbar::of(shell);
        QVERIFY(bar);
        QTRY_COMPARE(bar->currentText(), QStringLiteral("网络不可用，使用上次同步数据"));
        QCOMPARE(bar->currentDurationMs(), 2000);
        QVERIFY(f.c->read(authNotifierProvider).value().loggedIn);
        // The server list comes from the cache.
        QTRY_VERIFY(!f.c->read(serversProvider).isLoading());
        QCOMPARE(f.c->read(serversProvider).valueOr({}).size(), 2);
    }

    void closeThenKeepRunning()
    {
        f.signIn();
        f.makeShell();
        f.window->show();
        // A live connection makes closing the window ask first instead of quitting.
        runTask(f.tunnel->connect(ScriptedPanelAdapter::server(3, "c"), ConnectRequest{}));
        f.window->close();
        // close() is intercepted: the window is still visible right afterwards, with the dialog.
        QVERIFY(f.window->isVisible());
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = findDialog("closeDialog")));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("退出 Velmora"));
        QVERIFY(dialog->findChild<QPushButton *>("quit")->text() == QStringLiteral("退出应用"));
        // Keeping it running in the background hides the window but neither disconnects nor exits.
        clickIn(dialog, "background");
        QTRY_VERIFY(!f.window->isVisible());
        QCOMPARE(f.tunnel->disconnects, 0);
        QCOMPARE(f.tunnel->status(), TunnelStatus::connected);
        QVERIFY(f.exits.isEmpty());
        // f.window turns null once the window is deleted, as the quit case shows, so non-null here
        // means it still exists.
        QVERIFY(f.window); // still there, in the tray
    }

    void quitWhileConnected_data()
    {
        QTest::addColumn<bool>("failDisconnect");
        QTest::newRow("disconnect works") << false;
        QTest::newRow("disconnect fails") << true;
    }
    void quitWhileConnected()
    {
        QFETCH(bool, failDisconnect);
        f.signIn();
        f.makeShell();
        f.window->show();
        runTask(f.tunnel->connect(ScriptedPanelAdapter::server(3, "c"), ConnectRequest{}));
        f.tunnel->failDisconnect = failDisconnect;
        if (failDisconnect)
            QTest::ignoreMessage(QtDebugMsg, "[tunnel] disconnect before quitting failed: the core did not stop");
        f.window->close();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = findDialog("closeDialog")));
        clickIn(dialog, "quit");
        // Whether or not the disconnect fails, quitting tries it once, exits with code 0, removes
        // the tray icon and deletes the window.
        QTRY_COMPARE(f.exits, QList<int>{0});
        QCOMPARE(f.tunnel->disconnects, 1);
        QVERIFY(f.icon->removed);
        QTRY_VERIFY(!f.window);
    }

    void quitWhileDisconnectedSkipsTheDisconnect()
    {
        f.signIn();
        f.makeShell();
        // quitApp is called directly with no connection made: the disconnect is skipped and the
        // exit code is still 0.
        runTask(f.app->quitApp());
        QCOMPARE(f.tunnel->disconnects, 0);
        QCOMPARE(f.exits, QList<int>{0});
    }

    void connectedServerBecomesSelectedAndLast()
    {
        f.signIn();
        f.makeShell();
        // While connecting, the server already becomes the selected one but is not yet remembered
        // as last.
        f.tunnel->setState(TunnelStatus::connecting, ScriptedPanelAdapter::server(7, "七"));
        QTRY_COMPARE(f.c->read(selectedServerProvider).value_or(Server{}).id, 7);
        QVERIFY(!f.c->read(lastServerIdProvider));
        f.tunnel->setState(TunnelStatus::connected, ScriptedPanelAdapter::server(7, "七"));
        // Only the connected state stores it, in the provider and in the preferences under the
        // last-server key.
        QTRY_COMPARE(f.c->read(lastServerIdProvider), std::optional<qint64>(7));
        QCOMPARE(f.prefs->getInt(QStringLiteral("orvex_last_server_id")), std::optional<qint64>(7));
        // The once-a-second notifications do not write it again.
        f.prefs->remove(QStringLiteral("orvex_last_server_id"));
        // tick stands for the tunnel's once-a-second updates; after the key is removed they must
        // not write it back.
        f.tunnel->tick();
        f.tunnel->tick();
        drainEvents();
        QVERIFY(!f.prefs->contains(QStringLiteral("orvex_last_server_id")));
    }

    void vanishedServersLeaveTheRoutes()
    {
        // The route is bound to server 5 before sign-in, while 5 is still on the panel.
        AppRoute r;
        r.id = QStringLiteral("tg");
        r.name = QStringLiteral("Telegram");
        r.serverId = 5;
        r.serverName = QStringLiteral("五");
        runTask(f.c->notifier(appRoutesProvider)->add(r));
        f.panel->servers = {ScriptedPanelAdapter::server(5, "五")};
        f.signIn();
        f.makeShell();
        QTRY_VERIFY(f.c->read(serversProvider).hasValue());
        QCOMPARE(f.c->read(appRoutesProvider)[0].serverId, std::optional<qint64>(5));
        f.panel->servers = {ScriptedPanelAdapter::server(6, "六")};
        // Once the reloaded list lacks server 5, the route loses both its server id and its server
        // name.
        f.c->invalidate(serversProvider);
        QTRY_VERIFY(!f.c->read(appRoutesProvider)[0].serverId);
        QVERIFY(!f.c->read(appRoutesProvider)[0].serverName);
    }

    void errorBannerFollowsTheStatus()
    {
        f.signIn();
        MainShell *shell = f.makeShell();
        f.window->show();
        QVERIFY(!shell->errorBanner()->isVisible());
        f.tunnel->logs = {QStringLiteral("FATAL start service"), QStringLiteral("exit 1")};
        f.tunnel->setState(TunnelStatus::error, std::nullopt, QStringLiteral("端口被占用\n127.0.0.1:10808"));
        QTRY_VERIFY(shell->errorBanner()->isVisible());
        // The banner shows only the first line of the error message.
        QCOMPARE(shell->errorBanner()->shownText(), QStringLiteral("端口被占用"));
        // Just above the navigation bar.
        QCOMPARE(shell->errorBanner()->geometry().bottom() + 1, shell->height() - 90);
        shell->errorBanner()->detailsButton()->click();
        QDialog *details = shell->errorBanner()->detailsDialog();
        QVERIFY(details);
        // The details show the full message and the logs joined by newlines.
        QCOMPARE(details->findChild<QLabel *>("message")->text(), QStringLiteral("端口被占用\n127.0.0.1:10808"));
        QCOMPARE(details->findChild<QLabel *>("logs")->text(), QStringLiteral("FATAL start service\nexit 1"));
        details->findChild<QPushButton *>("close")->click();

        f.tunnel->setState(TunnelStatus::disconnected, std::nullopt);
        QTRY_VERIFY(!shell->errorBanner()->isVisible());

        // No message: "连接失败"; no logs: no heading.
        f.tunnel->logs.clear();
        // An error with no message and no logs: the banner falls back to its default text and the
        // details carry no logs heading label.
        f.tunnel->setState(TunnelStatus::error, std::nullopt);
        QTRY_COMPARE(shell->errorBanner()->shownText(), QStringLiteral("连接失败"));
        shell->errorBanner()->openDetails();
        QVERIFY(!shell->errorBanner()->detailsDialog()->findChild<QLabel *>("logsHeading"));
    }

    void trayFollowsTheTunnelAndSettings()
    {
        f.signIn();
        f.makeShell();
        // The tray starts with the disconnected icon once the shell is built.
        QTRY_COMPARE(f.icon->icon, QStringLiteral("assets/icons/tray_disconnected.ico"));
        f.tunnel->setState(TunnelStatus::connected, ScriptedPanelAdapter::server(2, "东京"));
        QTRY_COMPARE(f.icon->toolTip, QStringLiteral("Velmora · 已连接 — 东京"));
        f.icon->clickKey("mode_global");
        QTRY_VERIFY(TrayMenuItem::findByKey(f.icon->menu, "mode_global")->checked);
        QCOMPARE(f.c->read(proxyModeProvider), ProxyMode::global);
        QCOMPARE(f.tunnel->connects.size(), 0); // the mode takes effect at the next connect
        // The tun item toggles the tun mode setting the same way.
        f.icon->clickKey("tun");
        QTRY_VERIFY(TrayMenuItem::findByKey(f.icon->menu, "tun")->checked);
        QCOMPARE(f.c->read(tunModeProvider), true);
        // With no server given, the tooltip drops the server part.
        f.tunnel->setState(TunnelStatus::connected, std::nullopt);
        QTRY_COMPARE(f.icon->toolTip, QStringLiteral("Velmora · 已连接"));
    }

    // Signing out and in again while connected: the new shell's tray shows
    // the connection at once.
    void trayRightAfterSigningInAgainWhileConnected()
    {
        f.signIn();
        auto *first = f.makeShell();
        f.tunnel->setState(TunnelStatus::connected, ScriptedPanelAdapter::server(2, "东京"));
        QTRY_COMPARE(f.icon->icon, QStringLiteral("assets/icons/tray_connected.ico"));
        // The first shell is disposed and deleted while the tunnel stays connected.
        first->dispose();
        delete first;
        auto *second = f.makeShell();
        Q_UNUSED(second);
        drainEvents();
        // With no state change after the second shell is built, the connected icon and tooltip
        // must come from reading the current state at creation.
        QCOMPARE(f.icon->icon, QStringLiteral("assets/icons/tray_connected.ico"));
        QCOMPARE(f.icon->toolTip, QStringLiteral("Velmora · 已连接 — 东京"));
    }

    void announcementShownOncePerRun()
    {
        Notice ann;
        ann.id = 1;
        ann.title = QStringLiteral("系统公告");
        ann.content = QStringLiteral("欢迎");
        f.panel->notices = {ann};
        f.signIn();
        auto *first = f.makeShell();
        f.window->show();
        _NoticeDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = f.window->findChild<_NoticeDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->titleText(), QStringLiteral("系统公告"));
        dialog->okButton()->click();
        // OK sets the dismissed flag; the flag outlives the shell, so a second shell in the same
        // run shows no announcement.
        QTRY_VERIFY(f.c->read(announcementDismissedProvider));
        QTRY_VERIFY(!f.window->findChild<_NoticeDialog *>());
        first->dispose();
        delete first;
        f.makeShell();
        drainEvents();
        QVERIFY(!f.window->findChild<_NoticeDialog *>());
    }

    void disposeLetsTheWindowCloseAgain()
    {
        f.signIn();
        auto *shell = f.makeShell();
        // Building the shell turns on close prevention in the window manager; dispose turns it off
        // again, so the window can close normally.
        QVERIFY(f.wm->isPreventClose());
        shell->dispose();
        QVERIFY(!f.wm->isPreventClose());
    }
};

QTEST_MAIN(TestMainShell)
#include "tst_main_shell.moc"
