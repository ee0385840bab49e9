// Start-up pieces: the panel base URL rule, and the root following the theme
// and language settings.

#include "app/orvex_app.h"
#include "app/start_up_close_guard.h"

#include "platform/gui/translations/qt_translations.h"
#include "platform/preferences/preferences_store.h"
#include "providers/app_data_providers.h"
#include "providers/base_providers.h"
#include "providers/server_providers.h"
#include "services/tray_service.h"
#include "state/state.h"
#include "support/run_task.h"
#include "support/scripted_tunnel_service.h"
#include "widgets/theme.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A scripted engine: the shipped one would check (and could clear) this
// machine's own desktop proxy, and its commands would outlive the test.
auto scriptedEngine()
{
    // The scripted service is handed over as a pointer to the base class, the type in which the
    // tunnel provider's overrides are given.
    return overrideWith(tunnelServiceProvider,
                        std::shared_ptr<TunnelServiceBase>(std::make_shared<ScriptedTunnelService>()));
}

} // namespace

class TestOrvexApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so nothing written here lands in the
    // user's own data or settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void baseUrl_data()
    {
        QTest::addColumn<QStringList>("middleware");
        QTest::addColumn<QStringList>("api");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two middleware, one api")
            << QStringList{"mw1.example", "mw2.example"} << QStringList{"api.example"} << "https://mw1.example";
        QTest::newRow("no middleware") << QStringList{} << QStringList{"api.example", "api2.example"}
                                       << "https://api.example";
        QTest::newRow("both empty") << QStringList{} << QStringList{} << "https://built-in.example";
    }
    void baseUrl()
    {
        QFETCH(QStringList, middleware);
        QFETCH(QStringList, api);
        QFETCH(QString, expected);
        // The third argument is the fallback host, used only when both lists are empty, as in the
        // "both empty" row.
        QCOMPARE(panelBaseUrl(middleware, api, QStringLiteral("built-in.example")), expected);
    }

    // Closed while start-up still waits, the window ends the program instead
    // of hiding into an invisible process; once the application has it, the
    // close is the application's again.
    void closeDuringStartUp_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("start-up still waiting") << false;
        QTest::newRow("application took over") << true;
    }
    void closeDuringStartUp()
    {
        QFETCH(bool, released);
        QWidget window;
        window.show();
        QList<int> exits;
        // The exit callback only records the code, so an unreleased guard's close cannot end the
        // test process itself.
        StartUpCloseGuard guard(&window, [&exits](int code) { exits << code; });
        // After release the guard stays out of the close: no exit is recorded and closed() reports
        // false.
        if (released)
            guard.release();
        window.close();
        // Unreleased, the close leads to exactly one exit, with code 0.
        QCOMPARE(exits, released ? QList<int>{} : QList<int>{0});
        QCOMPARE(guard.closed(), !released);
    }

    void rootFollowsThemeAndLocale()
    {
        QTemporaryDir dir;
        auto prefs = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p.ini")));
        prefs->setString(QStringLiteral("orvex_theme_mode"), QStringLiteral("dark"));
        // Constructing the application makes its container the current one and applies the stored
        // "dark" mode at once, which is why these first checks need no waiting.
        OrvexApp app({overrideWith(sharedPreferencesProvider, prefs), scriptedEngine()}, OrvexAppParts{});
        QCOMPARE(Container::current(), &app.container());
        QCOMPARE(Theme::mode(), ThemeMode::dark);
        QVERIFY(Theme::isDark());
        // Changes made through a notifier arrive later, so the checks poll with QTRY.
        runTask(app.container().notifier(themeModeProvider)->set(ThemeMode::light));
        QTRY_COMPARE(Theme::mode(), ThemeMode::light);
        runTask(app.container().notifier(localeProvider)->set(QStringLiteral("en")));
        // For "en" no Qt catalogue is installed; the toolkit's built-in English texts are used.
        QTRY_VERIFY(QtTranslations::installedCatalogue().isEmpty());
    }

    // The language reaches the toolkit's own texts at once, also in a dialog
    // already shown, and the next start comes up in it.
    void languageReachesStandardTextsAndSurvivesARestart()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("p.ini"));
        // The button box exists and is shown before the application starts, so the test sees the
        // language reach a widget that already exists.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        buttons.show();
        QPushButton *cancel = buttons.button(QDialogButtonBox::Cancel);
        {
            auto prefs = std::make_shared<PreferencesStore>(ini);
            OrvexApp app({overrideWith(sharedPreferencesProvider, prefs), scriptedEngine()}, OrvexAppParts{});
            // With no stored locale the application comes up in Chinese, which needs Qt's Chinese
            // catalogue on this machine.
            if (QtTranslations::installedCatalogue().isEmpty())
                QSKIP("Qt's Chinese catalogue is not installed here");
            QTRY_COMPARE(cancel->text(), QStringLiteral("取消"));
            QCOMPARE(QLocale().language(), QLocale::Chinese);
            runTask(app.container().notifier(localeProvider)->set(QStringLiteral("en")));
            QTRY_COMPARE(cancel->text(), QStringLiteral("Cancel"));
            QCOMPARE(QLocale().language(), QLocale::English);
            // A box made after the switch is also in English, not only the retranslated one.
            QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
                     QStringLiteral("Cancel"));
        }
        // The first application is gone at the end of the block; its locale choice must already be
        // in the file.
        auto prefs = std::make_shared<PreferencesStore>(ini);
        QCOMPARE(prefs->getString(QStringLiteral("orvex_locale"), QString()), QStringLiteral("en"));
        OrvexApp again({overrideWith(sharedPreferencesProvider, prefs), scriptedEngine()}, OrvexAppParts{});
        // The second start reads "en", so no catalogue is installed and the text is right without
        // waiting.
        QVERIFY(QtTranslations::installedCatalogue().isEmpty());
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        // Switching back to "zh" retranslates the already-shown button again.
        runTask(again.container().notifier(localeProvider)->set(QStringLiteral("zh")));
        QTRY_COMPARE(cancel->text(), QStringLiteral("取消"));
    }
};

QTEST_MAIN(TestOrvexApp)
#include "tst_orvex_app.moc"
