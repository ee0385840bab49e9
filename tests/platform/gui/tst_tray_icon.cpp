/*
 * Checks the Qt tray icon against the TrayMenuItem list it is given. setContextMenu turns the list
 * into the QMenu of a QSystemTrayIcon child, which the tests find and inspect action by action.
 * Clicks come back through menuItemClicked carrying the item's id, and check marks stay as the
 * list set them until a new list is given. Ids are fresh on each build, so items are looked up by
 * id or key in the very list that was built.
 */
#include <QtTest>

#include "platform/gui/tray/qt_tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

// The Qt tray must show the program's menu as built, report clicks by item id
// and keep the check marks the program set, whatever the click did.
class TestTrayIcon : public QObject {
    Q_OBJECT
private:
    // Five top-level entries in this order: a disabled keyless title, a separator, a plain item, a
    // submenu of two checkboxes, and a checked checkbox. The tests index the actions by this
    // order.
    static QList<TrayMenuItem> sampleMenu()
    {
        return {TrayMenuItem::normal(QString(), QStringLiteral("Velmora"), false), TrayMenuItem::separator(),
                TrayMenuItem::normal(QStringLiteral("show"), QStringLiteral("显示主界面")),
                TrayMenuItem::menu(
                    QStringLiteral("代理模式"),
                    {TrayMenuItem::checkbox(QStringLiteral("mode_rules"), QStringLiteral("智能分流"), true),
                     TrayMenuItem::checkbox(QStringLiteral("mode_global"), QStringLiteral("全局代理"), false)}),
                TrayMenuItem::checkbox(QStringLiteral("tun"), QStringLiteral("TUN 透明代理"), true)};
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void menuMirrorsTheItems()
    {
        QtTrayIcon tray;
        const QList<TrayMenuItem> items = sampleMenu();
        tray.setContextMenu(items);
        auto *qt = tray.findChild<QSystemTrayIcon *>();
        QVERIFY(qt);
        QMenu *menu = qt->contextMenu();
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QStringLiteral("Velmora"));
        QVERIFY(!actions[0]->isEnabled());
        QVERIFY(actions[1]->isSeparator());
        QVERIFY(actions[2]->isEnabled());
        QVERIFY(!actions[2]->isCheckable());
        QVERIFY(actions[3]->menu());
        QCOMPARE(actions[3]->menu()->actions().size(), 2);
        QVERIFY(actions[3]->menu()->actions()[0]->isChecked());
        QVERIFY(!actions[3]->menu()->actions()[1]->isChecked());
        QVERIFY(actions[4]->isCheckable() && actions[4]->isChecked());

        QSignalSpy clicked(&tray, &TrayIcon::menuItemClicked);
        // Triggering a checkable QAction flips its mark, so a mark that is still set shows the
        // tray kept the list's state.
        actions[4]->trigger();
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), items[4].id);
        QVERIFY(actions[4]->isChecked()); // the program decides the mark
        actions[3]->menu()->actions()[1]->trigger();
        // An item inside a submenu reports its own id, found through the parent item's submenu
        // list.
        QCOMPARE(clicked.at(1).at(0).toInt(), items[3].submenu[1].id);
        QVERIFY(!actions[3]->menu()->actions()[1]->isChecked());

        // A new menu replaces the old one entirely.
        tray.setContextMenu({TrayMenuItem::normal(QStringLiteral("quit"), QStringLiteral("退出 Velmora"))});
        QCOMPARE(qt->contextMenu()->actions().size(), 1);
        // remove() hides the icon and takes its menu away.
        tray.remove();
        QVERIFY(!qt->isVisible());
        QVERIFY(!qt->contextMenu());
    }

    void clickThatRebuildsTheMenu()
    {
        // The handler of a click may rebuild the menu at once; the clicked
        // menu must not be pulled away under its own signal.
        QtTrayIcon tray;
        tray.setContextMenu(sampleMenu());
        int clicks = 0;
        connect(&tray, &TrayIcon::menuItemClicked, &tray, [&] {
            ++clicks;
            tray.setContextMenu(sampleMenu());
        });
        QPointer<QMenu> first = tray.findChild<QSystemTrayIcon *>()->contextMenu();
        // The handler rebuilds the menu inside this trigger call.
        first->actions()[4]->trigger();
        QCOMPARE(clicks, 1);
        // The old menu still exists when the signal returns. It is destroyed only once the event
        // loop runs.
        QVERIFY(first);
        QTRY_VERIFY(!first);
        QVERIFY(tray.findChild<QSystemTrayIcon *>()->contextMenu());
    }

    void idsAreFreshAndFindable()
    {
        const QList<TrayMenuItem> first = sampleMenu();
        const QList<TrayMenuItem> second = sampleMenu();
        // Building the same menu twice gives different ids, so an id from one build finds nothing
        // in another.
        QVERIFY(first[2].id != second[2].id);
        // Lookup by id reaches into submenus.
        QCOMPARE(TrayMenuItem::findById(first, first[3].submenu[1].id)->key, QStringLiteral("mode_global"));
        QVERIFY(!TrayMenuItem::findById(first, second[2].id));
        QCOMPARE(TrayMenuItem::findByKey(second, QStringLiteral("tun"))->id, second[4].id);
        QVERIFY(!TrayMenuItem::findByKey(second, QString())); // keyless items are never found by key
    }

    void iconsComeFromTheAssets_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"tray_connected", "tray_connecting", "tray_disconnected", "tray_error"})
            QTest::newRow(name) << QString(name);
    }
    void iconsComeFromTheAssets()
    {
        QFETCH(QString, name);
        const QString path = QStringLiteral("assets/icons/") + name + QStringLiteral(".ico");
        // The icons are compiled into the resources under ":/". setIcon below takes the same path
        // without that prefix.
        QVERIFY2(QFile::exists(":/" + path), qPrintable(path));
        const QIcon icon(":/" + path);
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.pixmap(32, 32).isNull());
        QtTrayIcon tray;
        tray.setIcon(path); // resolves the same asset without complaint
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_tray_icon.moc"
