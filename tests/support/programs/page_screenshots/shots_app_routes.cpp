// The applications tab of the rules tab: its list, the preset sheet, the
// custom application dialog, the options sheet and the server picker.

#include "pages/home/home_fixture.h"
#include "pages/rules/app_presets.h"
#include "pages/rules/custom_app_dialog.h"
#include "pages/rules/custom_rules_section.h"
#include "pages/rules/rules_page.h"
#include "pages/rules/server_picker_sheet.h"
#include "screenshot_set.h"
#include "support/run_task.h"
#include "widgets/bottom_sheet.h"
#include "widgets/overlay_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// The "app_routes" group fills the app-routes provider with four routes through its notifier. It
// then opens the add sheet, the custom dialog, the options sheet and the server picker in turn,
// closing each one so the next shot shows a single overlay.
static ScreenshotSet appRouteShots(QStringLiteral("app_routes"), [](const QString &out) {
    HomeSetup s;
    s.servers = QList<Server>{server(1, QStringLiteral("🇭🇰 香港 01 | IPLC"), QStringLiteral("hk1.example"), 443),
                              server(2, QStringLiteral("🇯🇵 日本 东京 02"), QStringLiteral("jp2.example"), 443),
                              server(3, QStringLiteral("🇺🇸 美国 洛杉矶 03"), QStringLiteral("us3.example"), 443)};
    // The three servers go into the fixture's overrides before the page is built, so the container
    // has them from the start.
    PageFixture f(s.overrides());
    f.window.setWindowTitle(QStringLiteral("Velmora"));
    auto *page = new RulesPage(nullptr, f.container.get());
    f.stack->setRoot(QStringLiteral("rules"), page);
    Container &c = *f.container;
    // The routes are added in this order: preset 2, preset 3 moved to server 2, a custom route and
    // preset 0 switched off. The list therefore shows a plain, a server-bound, a custom and a
    // paused entry.
    runTask(c.notifier(appRoutesProvider)->add(appPresets.at(2).toRoute()));
    AppRoute yt = appPresets.at(3).toRoute();
    yt.serverId = 2;
    // This repeats server 2's name from the list above, so the route's label agrees with the
    // server list.
    yt.serverName = QStringLiteral("🇯🇵 日本 东京 02");
    runTask(c.notifier(appRoutesProvider)->add(yt));
    AppRoute office = _AddCustomAppDialog::buildRoute(
        QStringLiteral("公司内网"), {QStringLiteral("corp.example"), QStringLiteral("git.corp.example")}, 2,
        QStringLiteral("direct"), 1767225600000);
    runTask(c.notifier(appRoutesProvider)->add(office));
    AppRoute paused = appPresets.at(0).toRoute();
    paused.enabled = false;
    runTask(c.notifier(appRoutesProvider)->add(paused));
    // Tab 1 of the custom rules section is selected, then the page scrolls so that the section's
    // top sits 12 pixels below the viewport's top. qMax keeps the value at 0 when the section
    // starts less than 12 pixels down.
    page->customRules()->selectTab(1);
    page->scrollArea()->verticalScrollBar()->setValue(qMax(0, page->customRules()->y() - 12));
    saveShot(f.window, out, QStringLiteral("app_routes_list"));

    page->_showAddAppSheet();
    saveShot(f.window, out, QStringLiteral("app_routes_add_sheet"));
    // The add sheet is reached through one of its cells and closed before the dialog opens;
    // otherwise it would stay in the next shots.
    BottomSheet::of(f.window.findChild<QWidget *>(QStringLiteral("presetCell")))->close();

    page->_showAddCustomAppDialog();
    // The short wait lets the dialog appear before findChild runs. The first line edit and
    // plain-text edit under the window are filled; if either is absent, the shot shows that field
    // empty.
    QTest::qWait(100);
    if (auto *name = f.window.findChild<QLineEdit *>())
        name->setText(QStringLiteral("游戏加速"));
    if (auto *domains = f.window.findChild<QPlainTextEdit *>())
        domains->setPlainText(QStringLiteral("steampowered.com, steamcommunity.com\nsteamstatic.com"));
    saveShot(f.window, out, QStringLiteral("app_routes_custom_dialog"));
    if (auto *dialog = f.window.findChild<OverlayDialog *>())
        dialog->close();

    page->_showAppOptions(yt);
    QTest::qWait(100);
    saveShot(f.window, out, QStringLiteral("app_routes_options"));
    // Every BottomSheet under the window is closed, whichever call opened it, so the picker opens
    // over a bare page.
    for (QWidget *w : f.window.findChildren<QWidget *>()) {
        if (auto *sheet = qobject_cast<BottomSheet *>(w))
            sheet->close();
    }

    auto *picker = new _ServerPickerSheet(f.container.get(), 2, false);
    // The picker is opened directly with BottomSheet::open at 0.7 of the height rather than
    // through a page method.
    BottomSheet::open(page, picker, SheetOptions{0.7});
    saveShot(f.window, out, QStringLiteral("app_routes_server_picker"));
});
