/*
 * Tests the applications tab of the rules page: the fixed preset table and its order, and which
 * presets are still offered once routes exist. It also covers how a route row's second line and
 * fade follow its action, server and enabled flag, the preset sheet, and the custom application
 * dialog with its domain splitting, route building and input checks. The helpers find the visible
 * sheet or dialog by scanning every live widget, and they build routes with only the fields a case
 * needs. Each widget test builds a fresh RulesTab fixture, adds routes through the app-routes
 * provider's notifier with runTask, then reads the provider back to check what was stored.
 */
#include <QtTest>

#include "models/sg_module.h"
#include "pages/rules/add_app_sheet.h"
#include "pages/rules/app_presets.h"
#include "pages/rules/app_routes_list.h"
#include "pages/rules/custom_app_dialog.h"
#include "pages/rules/custom_rules_section.h"
#include "rules_fixture.h"
#include "support/drain_events.h"
#include "support/run_task.h"
#include "widgets/bottom_sheet.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

// Lets std::optional<QString> be used as a QTest data column, which rowSecondLine_data needs for
// its server column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Returns the first visible add-app sheet among all live widgets, or null when none is shown.
// Hidden instances are skipped, so a sheet that has closed counts as gone, which is what the
// QTRY_VERIFY(!addSheet()) waits rely on.
_AddAppSheet *addSheet()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *s = dynamic_cast<_AddAppSheet *>(w); s && s->isVisible())
            return s;
    }
    return nullptr;
}

// Same search as addSheet, for the custom application dialog.
_AddCustomAppDialog *customDialog()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *d = dynamic_cast<_AddCustomAppDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Builds a minimal route whose id doubles as its name, with the id's first character upper-cased
// as the icon letter, e.g. "custom_1" gives "C". Passing a server name also sets serverId to 9, so
// a route here never has a server name without a server id.
AppRoute route(const QString &id, const QString &action = QStringLiteral("proxy"), bool enabled = true,
               std::optional<QString> serverName = std::nullopt)
{
    AppRoute r;
    r.id = id;
    r.name = id;
    r.iconLetter = id.left(1).toUpper();
    r.action = action;
    r.enabled = enabled;
    r.serverName = serverName;
    if (serverName)
        r.serverId = 9;
    return r;
}

} // namespace

// The applications tab: the preset table and the presets offered, the list's
// rows, the preset sheet, and the custom application dialog.
class TestAppRoutes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so routes stored by one test do not land
    // in the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // One row per preset: id, label, icon letter, ARGB colour, package name (empty where the
    // preset has none) and how many domains it carries.
    void presetTable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<QString>("package");
        QTest::addColumn<int>("domains");
        QTest::newRow("netflix") << "netflix"
                                 << "Netflix"
                                 << "N" << 0xffE50914u << "com.netflix.mediaclient" << 4;
        QTest::newRow("disney") << "disney"
                                << "Disney+"
                                << "D" << 0xff0063E5u << "com.disney.disneyplus" << 4;
        QTest::newRow("chatgpt") << "chatgpt"
                                 << "ChatGPT"
                                 << "C" << 0xff10A37Fu << "com.openai.chatgpt" << 4;
        QTest::newRow("youtube") << "youtube"
                                 << "YouTube"
                                 << "Y" << 0xffFF0000u << "com.google.android.youtube" << 4;
        QTest::newRow("tiktok") << "tiktok"
                                << "TikTok"
                                << "T" << 0xff69C9D0u << "com.zhiliaoapp.musically" << 3;
        QTest::newRow("spotify") << "spotify"
                                 << "Spotify"
                                 << "S" << 0xff1DB954u << "com.spotify.music" << 3;
        QTest::newRow("telegram") << "telegram"
                                  << "Telegram"
                                  << "T" << 0xff2CA5E0u << "org.telegram.messenger" << 3;
        QTest::newRow("twitter") << "twitter"
                                 << "X (Twitter)"
                                 << "X" << 0xff1D9BF0u << "com.twitter.android" << 3;
        QTest::newRow("google") << "google"
                                << "Google"
                                << "G" << 0xff4285F4u << "" << 4;
        QTest::newRow("github") << "github"
                                << "GitHub"
                                << "G" << 0xff24292Fu << "com.github.android" << 3;
        QTest::newRow("claude") << "claude"
                                << "Claude AI"
                                << "C" << 0xffD97757u << "com.anthropic.claude" << 2;
        QTest::newRow("instagram") << "instagram"
                                   << "Instagram"
                                   << "I" << 0xffE1306Cu << "com.instagram.android" << 2;
    }
    void presetTable()
    {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QString, letter);
        QFETCH(quint32, colour);
        QFETCH(QString, package);
        QFETCH(int, domains);
        // Looks each preset up by id rather than by position, so only presetOrder pins the order.
        const auto it =
            std::find_if(appPresets.begin(), appPresets.end(), [&](const AppPreset &p) { return p.id == id; });
        QVERIFY(it != appPresets.end());
        const AppPreset &p = *it;
        QCOMPARE(p.label, label);
        QCOMPARE(p.letter, letter);
        QCOMPARE(p.color, colour);
        // value_or turns an unset package name into an empty string, so it matches the empty
        // package column of the row that has none.
        QCOMPARE(p.packageName.value_or(QString()), package);
        QCOMPARE(int(p.domains.size()), domains);
        // Every domain reaches the configuration.
        for (const QString &d : p.domains)
            QVERIFY2(RuleText::domain(d) == d, qPrintable(d));
    }

    // Pins the full order of appPresets. presetSheetAddsAndCloses also expects the sheet's first
    // cell to be the first preset here.
    void presetOrder()
    {
        QStringList ids;
        for (const AppPreset &p : appPresets)
            ids << p.id;
        QCOMPARE(ids, QStringList({"netflix", "disney", "chatgpt", "youtube", "tiktok", "spotify", "telegram",
                                   "twitter", "google", "github", "claude", "instagram"}));
    }

    // With no routes all 12 presets are offered. With the first preset's route plus a custom
    // route, 11 remain and the second preset leads, so the custom route removes nothing. With
    // every preset added, none are left.
    void offered()
    {
        QCOMPARE(offeredPresets({}).size(), 12);
        const QList<AppPreset> without =
            offeredPresets({appPresets.first().toRoute(), route(QStringLiteral("custom_1"))});
        QCOMPARE(without.size(), 11);
        QCOMPARE(without.first().id, QStringLiteral("disney"));
        QList<AppRoute> all;
        for (const AppPreset &p : appPresets)
            all << p.toRoute();
        QVERIFY(offeredPresets(all).isEmpty());
    }

    // The proxy action shows the proxy label, and direct or any other action, such as block, shows
    // the direct label. A chosen server name replaces the action label.
    void rowSecondLine_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<QString>>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("proxied") << "proxy" << std::optional<QString>() << "代理";
        QTest::newRow("direct") << "direct" << std::optional<QString>() << "直连";
        QTest::newRow("unknown action reads direct") << "block" << std::optional<QString>() << "直连";
        QTest::newRow("chosen server") << "proxy" << std::optional<QString>(QStringLiteral("香港 01")) << "香港 01";
    }
    void rowSecondLine()
    {
        QFETCH(QString, action);
        QFETCH(std::optional<QString>, server);
        QFETCH(QString, expected);
        // Builds an enabled route named r, so only the action and the server vary between rows.
        QCOMPARE(_AppRoutesList::secondLine(route(QStringLiteral("r"), action, true, server)), expected);
    }

    // A disabled route stays in the list, faded.
    void disabledRowsFade()
    {
        RulesTab t;
        _AppRoutesList *list = t.page->customRules()->appsList();
        // Before any route is added, the list shows this placeholder text.
        QCOMPARE(list->emptyText(), QStringLiteral("暂无应用分流规则"));
        // Routes added through the notifier become rows in insertion order: a enabled, then b
        // disabled.
        runTask(t.c().notifier(appRoutesProvider)->add(route(QStringLiteral("a"))));
        runTask(t.c().notifier(appRoutesProvider)->add(route(QStringLiteral("b"), QStringLiteral("direct"), false)));
        QCOMPARE(list->rows().size(), 2);
        // The static_cast relies on every row carrying a QGraphicsOpacityEffect as its graphics
        // effect.
        auto opacity = [list](int i) {
            return static_cast<QGraphicsOpacityEffect *>(list->rows().at(i)->graphicsEffect())->opacity();
        };
        QCOMPARE(opacity(0), 1.0);
        // A row that is added already disabled is at the faded opacity as soon as it appears, so
        // it is compared without waiting.
        QCOMPARE(opacity(1), _AppRoutesList::kDisabledOpacity);
        AppRoute a = route(QStringLiteral("a"));
        a.enabled = false;
        // Disabling a route that is already shown changes its row's opacity over time, hence the
        // QTRY wait below.
        runTask(t.c().notifier(appRoutesProvider)->updateRoute(a));
        // The fade ends at the faded opacity (within rounding).
        QTRY_VERIFY(qAbs(opacity(0) - _AppRoutesList::kDisabledOpacity) < 1e-9);
    }

    // Connects a server first so the test can check that adding a route does not reconnect. The
    // third preset is added before the sheet opens, so 11 of the 12 presets are offered.
    void presetSheetAddsAndCloses()
    {
        RulesTab t;
        t.connectTo(server(1, QStringLiteral("香港")));
        runTask(t.c().notifier(appRoutesProvider)->add(appPresets.at(2).toRoute()));
        // Selecting tab 1 exposes the applications add row whose button opens the sheet.
        t.page->customRules()->selectTab(1);
        QTest::mouseClick(t.page->customRules()->appAddRow()->addButton(), Qt::LeftButton);
        _AddAppSheet *sheet = addSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->cells().size(), 11);
        QCOMPARE(sheet->cells().first()->preset().id, QStringLiteral("netflix"));
        // Clicking a cell closes the sheet and appends that preset's route after the one already
        // stored.
        QTest::mouseClick(sheet->cells().first(), Qt::LeftButton);
        QTRY_VERIFY(!addSheet());
        const QList<AppRoute> routes = t.c().read(appRoutesProvider);
        QCOMPARE(routes.size(), 2);
        QCOMPARE(routes.last(), appPresets.first().toRoute());
        // Routes take effect at the next connect.
        drainEvents();
        QVERIFY(t.tunnel().connects.isEmpty());
        // Opened again, the sheet offers what is left.
        t.page->_showAddAppSheet();
        // Twelve presets minus the two now added leave 10 cells.
        QCOMPARE(addSheet()->cells().size(), 10);
        addSheet()->closeButton()->click();
        QTRY_VERIFY(!addSheet());
    }

    // With every preset already added, the sheet still opens, but it has no cells and shows its
    // empty text instead.
    void presetSheetWhenAllAdded()
    {
        RulesTab t;
        for (const AppPreset &p : appPresets)
            runTask(t.c().notifier(appRoutesProvider)->add(p.toRoute()));
        t.page->_showAddAppSheet();
        QVERIFY(addSheet());
        QVERIFY(addSheet()->cells().isEmpty());
        QCOMPARE(addSheet()->emptyText(), QStringLiteral("所有预设应用已添加"));
        // "自建" swaps the sheet for the dialog.
        addSheet()->customButton()->click();
        QTRY_VERIFY(!addSheet());
        QTRY_VERIFY(customDialog());
    }

    // splitDomains breaks text on commas and any whitespace, including newlines and tabs, drops
    // empty pieces, and keeps both order and repeats. Removing repeats is left to buildRoute.
    void splitDomains_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("domains");
        const QStringList two{"a.example", "b.example"};
        QTest::newRow("comma and space on one line") << "a.example, b.example" << two;
        QTest::newRow("two lines") << "a.example\nb.example" << two;
        QTest::newRow("blanks and runs of separators") << "  a.example ,,\n\n\t b.example  " << two;
        QTest::newRow("only separators") << " , ,\n " << QStringList();
        QTest::newRow("repeats kept here") << "a.example a.example" << QStringList{"a.example", "a.example"};
    }
    void splitDomains()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, domains);
        QCOMPARE(_AddCustomAppDialog::splitDomains(text), domains);
    }

    // The icon letter is the name's first user-visible character, upper-cased where it has case.
    // An emoji or a two-symbol flag is kept whole rather than cut to a lone surrogate or half a
    // flag.
    void builtRoute_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("lower-case latin") << "intranet"
                                          << "I";
        QTest::newRow("chinese") << "公司内网"
                                 << "公";
        QTest::newRow("emoji stays whole") << "🎮 游戏"
                                           << "🎮";
        QTest::newRow("flag stays whole") << "🇯🇵 日本站"
                                          << "🇯🇵";
    }
    void builtRoute()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        // Arguments are the name, the domains, a colour index (0 here), the action, and a number
        // that becomes the id suffix after "custom_".
        const AppRoute r = _AddCustomAppDialog::buildRoute(
            name, {QStringLiteral("a.example"), QStringLiteral("A.example"), QStringLiteral("b.example")}, 0,
            QStringLiteral("proxy"), 1767225600123);
        QCOMPARE(r.id, QStringLiteral("custom_1767225600123"));
        QCOMPARE(r.name, name);
        QCOMPARE(r.iconLetter, letter);
        // The colour is the one that index 0 selects.
        QCOMPARE(r.iconColor, 0xff6366f1u);
        // A repeat (any letter case) is kept once.
        QCOMPARE(r.domains, (QStringList{"a.example", "b.example"}));
        QCOMPARE(r.action, QStringLiteral("proxy"));
        // A built custom route is enabled and has no server id, server name or package.
        QVERIFY(r.enabled && !r.serverId && !r.serverName && !r.packageName);
    }

    // Rejected cases are an empty or blank name, domain text made only of separators, and a domain
    // the configuration refuses. Only the last sets an error message, which names the bad domain.
    // The good case pads the name with spaces, and the route is stored with the name trimmed.
    void customDialogSubmit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("domains");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty name") << ""
                                    << "a.example" << false << "";
        QTest::newRow("blank name") << "   "
                                    << "a.example" << false << "";
        QTest::newRow("only separators") << "内网"
                                         << " ,\n, " << false << "";
        QTest::newRow("a domain the configuration refuses")
            << "内网"
            << "a.example, not_ok!" << false << "不是有效的域名：not_ok!";
        QTest::newRow("good") << "  内网  "
                              << "a.example\nb.example" << true << "";
    }
    void customDialogSubmit()
    {
        QFETCH(QString, name);
        QFETCH(QString, domains);
        QFETCH(bool, added);
        QFETCH(QString, error);
        RulesTab t;
        t.page->customRules()->selectTab(1);
        // The add row's custom button opens the dialog directly, without the preset sheet.
        QTest::mouseClick(t.page->customRules()->appAddRow()->customButton(), Qt::LeftButton);
        _AddCustomAppDialog *d = customDialog();
        QVERIFY(d);
        // The dialog gives the name field focus once it is shown, so the test waits for that
        // before filling in the fields.
        QTRY_VERIFY(d->nameField()->hasFocus());
        d->nameField()->setText(name); // typing Chinese needs an input method
        d->domainsField()->setPlainText(domains);
        QTest::mouseClick(d->addButton(), Qt::LeftButton);
        // A rejected submit leaves the dialog open, shows the expected error (empty in the silent
        // cases) and stores nothing. Cancel then closes the dialog, still without storing a route.
        if (!added) {
            // Lets queued handling of the click run before checking that nothing was stored.
            drainEvents();
            QVERIFY(customDialog());
            QCOMPARE(d->errorText(), error);
            QVERIFY(t.c().read(appRoutesProvider).isEmpty());
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
            QTRY_VERIFY(!customDialog());
            QVERIFY(t.c().read(appRoutesProvider).isEmpty());
            return;
        }
        // A valid submit closes the dialog and stores exactly one route, with the trimmed name,
        // the domains in order, proxy as the default action and the first custom colour.
        QTRY_VERIFY(!customDialog());
        const QList<AppRoute> routes = t.c().read(appRoutesProvider);
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes.first().name, QStringLiteral("内网"));
        QCOMPARE(routes.first().domains, (QStringList{"a.example", "b.example"}));
        QCOMPARE(routes.first().action, QStringLiteral("proxy"));
        QCOMPARE(routes.first().iconColor, customAppColors.first());
        QVERIFY(routes.first().id.startsWith(QStringLiteral("custom_")));
    }

    // The eight colour swatches act as an exclusive group with the first checked by default.
    // Picking the fifth swatch and the direct choice shows up in the stored route.
    void customDialogColourAndAction()
    {
        RulesTab t;
        t.page->_showAddCustomAppDialog();
        _AddCustomAppDialog *d = customDialog();
        QVERIFY(d);
        QCOMPARE(d->swatches().size(), 8);
        QVERIFY(d->swatches().first()->isChecked());
        QTest::mouseClick(d->swatches().at(4), Qt::LeftButton);
        QVERIFY(d->swatches().at(4)->isChecked() && !d->swatches().first()->isChecked());
        d->directChoice()->click();
        d->nameField()->setText(QStringLiteral("Steam"));
        d->domainsField()->setPlainText(QStringLiteral("steampowered.com"));
        // Calls _submit directly instead of clicking the add button.
        d->_submit();
        QTRY_VERIFY(!customDialog());
        const AppRoute r = t.c().read(appRoutesProvider).first();
        QCOMPARE(r.iconColor, 0xffef4444u);
        QCOMPARE(r.action, QStringLiteral("direct"));
        // The icon letter comes from the name "Steam", not from the domain.
        QCOMPARE(r.iconLetter, QStringLiteral("S"));
    }
};

// Generates main() to run every private slot. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(TestAppRoutes)
#include "tst_app_routes.moc"
