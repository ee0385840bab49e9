// Settings entries: defaults of a fresh installation, persistence across a
// new container (a restart), publish-before-write, and failing writes.

#include "platform/autostart/autostart.h"
#include "platform/preferences/preferences_store.h"
#include "providers/base_providers.h"
#include "providers/settings_providers.h"
#include "services/singbox_config.h"
#include "state/state.h"
#include "support/run_task.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Start at log-on whose answers the test decides.
class ScriptedAutostart : public Autostart {
public:
    // Nothing to register; the answers come from ok alone.
    void setup(const QString &, const QString &) override {}
    // Each call is counted; the registration changes only when ok is true, and ok is returned so
    // the notifier sees a refusal as a failure.
    bool enable() override
    {
        ++calls;
        if (ok)
            registered = true;
        return ok;
    }
    bool disable() override
    {
        ++calls;
        if (ok)
            registered = false;
        return ok;
    }
    // Reports the scripted registration, so the notifier's start state follows what enable() and
    // disable() last achieved.
    bool isEnabled() const override { return registered; }
    bool ok = true;
    bool registered = false;
    int calls = 0;
};

// Drives the task to its end through a wrapper coroutine and returns true only when it threw
// PreferencesError. A normal finish gives false, and any other exception is not caught here.
template <typename T> bool throwsPreferencesError(QCoro::Task<T> task)
{
    return runTask([](QCoro::Task<T> t) -> QCoro::Task<bool> {
        try {
            co_await std::move(t);
        } catch (const PreferencesError &) {
            co_return true;
        }
        co_return false;
    }(std::move(task)));
}

} // namespace

class TestSettingsProviders : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised by init() before every test function and data row, so each one gets its own
    // preferences file and sees no values stored by another.
    int m_n = 0;
    QString m_path;

    // Each call opens a new store on the current file, so a second call after writes stands for
    // the same data read again after a restart.
    std::shared_ptr<PreferencesStore> store() { return std::make_shared<PreferencesStore>(m_path); }
    std::unique_ptr<Container> container(std::shared_ptr<PreferencesStore> prefs)
    {
        // Every settings entry in this container reads and writes the given store instead of the
        // default one.
        return std::make_unique<Container>(QList<Override>{overrideWith(sharedPreferencesProvider, prefs)});
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { m_path = m_dir.filePath(QStringLiteral("prefs%1.ini").arg(++m_n)); }

    void freshInstallationDefaults()
    {
        // The flags start opposite to the defaults, so the checks after the reads prove that
        // reading the entries set them.
        SingboxConfig::recordFragment = false;
        SingboxConfig::deepFragment = true;
        auto c = container(store());
        QCOMPARE(c->read(pacModeProvider), true);
        QCOMPARE(c->read(defaultFinalProxyProvider), false);
        QCOMPARE(c->read(lanProxyEnabledProvider), false);
        QCOMPARE(c->read(tunModeProvider), false);
        QCOMPARE(c->read(recordFragmentProvider), true);
        QCOMPARE(c->read(deepFragmentProvider), false);
        // Using the entries set the builder's flags.
        QCOMPARE(SingboxConfig::recordFragment, true);
        QCOMPARE(SingboxConfig::deepFragment, false);
        QVERIFY(c->read(customProxyRulesProvider).isEmpty());
        QVERIFY(c->read(customDirectRulesProvider).isEmpty());
        QVERIFY(c->read(appRoutesProvider).isEmpty());
        QVERIFY(!c->read(lastServerIdProvider).has_value());
        // The default locale is "zh"; only the exact stored text "en" changes it (see
        // storedTexts).
        QCOMPARE(c->read(localeProvider), QStringLiteral("zh"));
        QCOMPARE(c->read(themeModeProvider), ThemeMode::system);
        QCOMPARE(c->read(proxyModeProvider), ProxyMode::rules);
        // No override is given, so the autostart entry starts as not enabled.
        QCOMPARE(c->read(autostartProvider), false);
    }

    // Every persisted entry: change it, then read it back in a new container.
    void persistsAcrossRestart()
    {
        {
            // The inner scope destroys this container before the second one is made, as a restart
            // would.
            auto c = container(store());
            runTask(c->notifier(pacModeProvider)->setValue(false));
            runTask(c->notifier(defaultFinalProxyProvider)->setValue(true));
            runTask(c->notifier(lanProxyEnabledProvider)->setValue(true));
            runTask(c->notifier(tunModeProvider)->setValue(true));
            runTask(c->notifier(recordFragmentProvider)->setValue(false));
            runTask(c->notifier(deepFragmentProvider)->setValue(true));
            // Surrounding blanks are trimmed: the rule reads back as "google.com".
            runTask(c->notifier(customProxyRulesProvider)->add(QStringLiteral("  google.com ")));
            runTask(c->notifier(customDirectRulesProvider)->add(QStringLiteral("10.0.0.0/8")));
            AppRoute route;
            route.id = QStringLiteral("r1");
            route.name = QStringLiteral("Telegram");
            route.domains = {QStringLiteral("t.me")};
            route.serverId = 5;
            route.serverName = QStringLiteral("香港 01");
            runTask(c->notifier(appRoutesProvider)->add(route));
            runTask(c->notifier(lastServerIdProvider)->set(7));
            runTask(c->notifier(localeProvider)->set(QStringLiteral("en")));
            runTask(c->notifier(themeModeProvider)->set(ThemeMode::dark));
        }
        // Reset opposite to the stored values, so the checks below show the new container's reads
        // set the flags from storage.
        SingboxConfig::recordFragment = true;
        SingboxConfig::deepFragment = false;
        auto c = container(store());
        QCOMPARE(c->read(pacModeProvider), false);
        QCOMPARE(c->read(defaultFinalProxyProvider), true);
        QCOMPARE(c->read(lanProxyEnabledProvider), true);
        QCOMPARE(c->read(tunModeProvider), true);
        QCOMPARE(c->read(recordFragmentProvider), false);
        QCOMPARE(c->read(deepFragmentProvider), true);
        QCOMPARE(SingboxConfig::recordFragment, false);
        QCOMPARE(SingboxConfig::deepFragment, true);
        QCOMPARE(c->read(customProxyRulesProvider), QStringList{QStringLiteral("google.com")});
        QCOMPARE(c->read(customDirectRulesProvider), QStringList{QStringLiteral("10.0.0.0/8")});
        const auto routes = c->read(appRoutesProvider);
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes[0].name, QStringLiteral("Telegram"));
        QCOMPARE(routes[0].serverId, std::optional<qint64>(5));
        QCOMPARE(c->read(lastServerIdProvider), std::optional<qint64>(7));
        QCOMPARE(c->read(localeProvider), QStringLiteral("en"));
        QCOMPARE(c->read(themeModeProvider), ThemeMode::dark);
        // The proxy mode is never persisted.
        QCOMPARE(c->read(proxyModeProvider), ProxyMode::rules);
    }

    void storedTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("expectedLocale");
        QTest::addColumn<int>("expectedTheme");
        // Locale texts are matched exactly: "en-US" is not "en" and falls back to "zh". Theme
        // texts are matched case-sensitively, so "Dark" falls back to system.
        QTest::newRow("en-US is Chinese") << "en-US"
                                          << "light"
                                          << "zh" << int(ThemeMode::light);
        QTest::newRow("en is English") << "en"
                                       << "dark"
                                       << "en" << int(ThemeMode::dark);
        QTest::newRow("unknown texts") << "fr"
                                       << "Dark"
                                       << "zh" << int(ThemeMode::system);
    }
    void storedTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        QFETCH(QString, expectedLocale);
        QFETCH(int, expectedTheme);
        auto prefs = store();
        // Written straight into the store before the container exists, bypassing the notifiers, as
        // if left by an earlier run.
        prefs->setString(QStringLiteral("orvex_locale"), locale);
        prefs->setString(QStringLiteral("orvex_theme_mode"), theme);
        auto c = container(prefs);
        QCOMPARE(c->read(localeProvider), expectedLocale);
        QCOMPARE(int(c->read(themeModeProvider)), expectedTheme);
    }

    void rulesAddAndRemove()
    {
        auto prefs = store();
        auto c = container(prefs);
        auto rules = c->notifier(customProxyRulesProvider);
        // Trimmed to "example.com"; the next add is then a duplicate and the blank one is ignored,
        // leaving one rule.
        runTask(rules->add(QStringLiteral(" example.com ")));
        runTask(rules->add(QStringLiteral("example.com")));
        runTask(rules->add(QStringLiteral("   ")));
        QCOMPARE(c->read(customProxyRulesProvider), QStringList{QStringLiteral("example.com")});
        // The duplicate check is case-sensitive, so "Example.com" is kept as a second rule.
        runTask(rules->add(QStringLiteral("Example.com")));
        QCOMPARE(c->read(customProxyRulesProvider), (QStringList{"example.com", "Example.com"}));
        // Removing a rule that is not there still rewrites the same list.
        prefs->remove(QStringLiteral("orvex_proxy_rules"));
        // The stored key was removed just before, so finding the list again afterwards proves this
        // remove wrote it even though nothing matched.
        runTask(rules->remove(QStringLiteral("missing.org")));
        QCOMPARE(prefs->getStringList(QStringLiteral("orvex_proxy_rules"), {}),
                 (QStringList{"example.com", "Example.com"}));
        // Only the exact-case match goes; "Example.com" stays.
        runTask(rules->remove(QStringLiteral("example.com")));
        QCOMPARE(prefs->getStringList(QStringLiteral("orvex_proxy_rules"), {}), QStringList{"Example.com"});
    }

    // Many rules at once (an import): as add() one by one would leave them,
    // with one change of the value and one write, or none when nothing is new.
    void rulesAddAll_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected"); // after, starting from ["have.example"]
        QTest::newRow("new ones in their order")
            << QStringList{"b.example", "a.example"} << QStringList{"have.example", "b.example", "a.example"};
        QTest::newRow("trimmed, blanks left out")
            << QStringList{" b.example ", "  ", ""} << QStringList{"have.example", "b.example"};
        // "have.example" is already listed and " b.example" trims to a repeat of "b.example", but
        // "B.example" differs in case and is kept.
        QTest::newRow("repeats of the list and of each other")
            << QStringList{"have.example", "b.example", " b.example", "B.example"}
            << QStringList{"have.example", "b.example", "B.example"};
        QTest::newRow("nothing new") << QStringList{" have.example"} << QStringList{"have.example"};
    }
    void rulesAddAll()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        auto prefs = store();
        auto c = container(prefs);
        auto rules = c->notifier(customProxyRulesProvider);
        runTask(rules->add(QStringLiteral("have.example")));
        // The listener is attached after the starting add, so only changes made by addAll are
        // counted.
        int changes = 0;
        QObject context;
        c->listen(customProxyRulesProvider, &context,
                  [&changes](const QStringList &, const QStringList &) { ++changes; });
        // Removing the stored key makes any write by addAll visible. With nothing new, the key
        // stays absent and getStringList returns its empty default.
        prefs->remove(QStringLiteral("orvex_proxy_rules"));
        runTask(rules->addAll(added));
        QCOMPARE(c->read(customProxyRulesProvider), expected);
        // The list starts with one entry, so any longer expectation means addAll added rules. For
        // "nothing new", the expectation has size 1: no change and no write.
        const bool grew = expected.size() > 1;
        QCOMPARE(changes, grew ? 1 : 0);
        QCOMPARE(prefs->getStringList(QStringLiteral("orvex_proxy_rules"), {}), grew ? expected : QStringList());
    }

    void routesOperations()
    {
        auto prefs = store();
        // Six stored texts: routes a, b and c are well formed, while "not json", the array "[1]"
        // and {"id":3} are damaged and are dropped on reading, leaving 3 routes.
        prefs->setStringList(AppRoutesNotifier::key,
                             {QStringLiteral("{\"id\":\"a\",\"name\":\"A\",\"serverId\":5,\"serverName\":\"S5\","
                                             "\"action\":\"direct\",\"enabled\":false,\"domains\":[\"a.com\"]}"),
                              QStringLiteral("not json"), QStringLiteral("[1]"), QStringLiteral("{\"id\":3}"),
                              QStringLiteral("{\"id\":\"b\",\"name\":\"B\",\"serverId\":6}"),
                              QStringLiteral("{\"id\":\"c\",\"name\":\"C\"}")});
        auto c = container(prefs);
        auto routes = c->notifier(appRoutesProvider);
        QCOMPARE(c->read(appRoutesProvider).size(), 3);

        // Every server still there: nothing is written.
        prefs->remove(AppRoutesNotifier::key);
        // Servers 5 and 6 both still exist, so no route changes and the removed key stays absent.
        runTask(routes->cleanupStaleServers({5, 6}));
        QVERIFY(!prefs->contains(AppRoutesNotifier::key));

        // Server 5 is gone: route a loses serverId and serverName but keeps its action, enabled
        // flag and domains. Route b keeps 6, and the rewrite stores only the three readable
        // routes.
        runTask(routes->cleanupStaleServers({6}));
        const auto list = c->read(appRoutesProvider);
        QVERIFY(!list[0].serverId && !list[0].serverName);
        QCOMPARE(list[0].action, QStringLiteral("direct"));
        QCOMPARE(list[0].enabled, false);
        QCOMPARE(list[0].domains, QStringList{"a.com"});
        QCOMPARE(list[1].serverId, std::optional<qint64>(6));
        QCOMPARE(prefs->getStringList(AppRoutesNotifier::key, {}).size(), 3); // damaged entries are gone

        // An existing id is not added again, and nothing is written.
        prefs->remove(AppRoutesNotifier::key);
        AppRoute dup;
        dup.id = QStringLiteral("b");
        dup.name = QStringLiteral("other");
        // Route b already has this id, so add leaves the list at 3 and writes nothing.
        runTask(routes->add(dup));
        QCOMPARE(c->read(appRoutesProvider).size(), 3);
        QVERIFY(!prefs->contains(AppRoutesNotifier::key));

        // Replaces the route with the same id in place: b at index 1 now has the name "other".
        runTask(routes->updateRoute(dup));
        QCOMPARE(c->read(appRoutesProvider)[1].name, QStringLiteral("other"));
        // Removal goes by id; both the list and the stored texts drop to 2.
        runTask(routes->remove(QStringLiteral("a")));
        QCOMPARE(c->read(appRoutesProvider).size(), 2);
        QCOMPARE(prefs->getStringList(AppRoutesNotifier::key, {}).size(), 2);
    }

    // The new value is readable and the builder's flag set before the write
    // happens, and a failing write reaches the caller without a roll-back.
    void failedWriteKeepsNewState_data()
    {
        // Chooses which entry the test below writes; each number selects one case of the switch.
        QTest::addColumn<int>("which");
        QTest::newRow("bool setting") << 0;
        QTest::newRow("deep fragmentation") << 1;
        QTest::newRow("rules") << 2;
        QTest::newRow("routes") << 3;
        QTest::newRow("last server") << 4;
        QTest::newRow("locale") << 5;
        QTest::newRow("theme") << 6;
    }
    void failedWriteKeepsNewState()
    {
        QFETCH(int, which);
        // A folder where the file should be: every write fails.
        const QString blocked = m_dir.filePath(QStringLiteral("blocked%1.ini").arg(m_n));
        QVERIFY(QDir().mkpath(blocked));
        auto c = container(std::make_shared<PreferencesStore>(blocked));
        int watched = 0;
        switch (which) {
        case 0:
            // No context object, so the listener lasts as long as the container. It fires once
            // although the write then fails.
            c->listen(tunModeProvider, nullptr, [&](bool, bool) { ++watched; });
            QVERIFY(throwsPreferencesError(c->notifier(tunModeProvider)->setValue(true)));
            QCOMPARE(c->read(tunModeProvider), true);
            QCOMPARE(watched, 1);
            break;
        case 1:
            // Starts false, so finding it true after the failed write shows the flag was set
            // before the write.
            SingboxConfig::deepFragment = false;
            QVERIFY(throwsPreferencesError(c->notifier(deepFragmentProvider)->setValue(true)));
            QCOMPARE(SingboxConfig::deepFragment, true);
            QCOMPARE(c->read(deepFragmentProvider), true);
            break;
        case 2:
            QVERIFY(throwsPreferencesError(c->notifier(customDirectRulesProvider)->add(QStringLiteral("a.cn"))));
            QCOMPARE(c->read(customDirectRulesProvider), QStringList{"a.cn"});
            break;
        case 3: {
            AppRoute r;
            r.id = QStringLiteral("x");
            r.name = QStringLiteral("X");
            QVERIFY(throwsPreferencesError(c->notifier(appRoutesProvider)->add(r)));
            // The route stays in memory although its write failed.
            QCOMPARE(c->read(appRoutesProvider).size(), 1);
            break;
        }
        case 4:
            QVERIFY(throwsPreferencesError(c->notifier(lastServerIdProvider)->set(3)));
            QCOMPARE(c->read(lastServerIdProvider), std::optional<qint64>(3));
            break;
        case 5:
            QVERIFY(throwsPreferencesError(c->notifier(localeProvider)->set(QStringLiteral("en"))));
            QCOMPARE(c->read(localeProvider), QStringLiteral("en"));
            break;
        case 6:
            QVERIFY(throwsPreferencesError(c->notifier(themeModeProvider)->set(ThemeMode::light)));
            QCOMPARE(c->read(themeModeProvider), ThemeMode::light);
            break;
        }
    }

    void autostartToggle()
    {
        auto facility = std::make_shared<ScriptedAutostart>();
        // The notifier starts as not enabled and uses the scripted facility.
        Container c({overrideWith(autostartProvider, std::make_shared<AutostartNotifier>(false, facility))});
        // The state is off, so toggle enables: the facility registers and the entry becomes true.
        runTask(c.notifier(autostartProvider)->toggle());
        QCOMPARE(c.read(autostartProvider), true);
        QVERIFY(facility->registered);

        // A failing toggle logs and leaves the state alone.
        facility->ok = false;
        // The state is on, so this toggle tries to disable. The facility refuses, and the test
        // expects this exact debug line.
        QTest::ignoreMessage(QtDebugMsg, "[autostart] toggle failed: the entry could not be removed");
        runTask(c.notifier(autostartProvider)->toggle());
        QCOMPARE(c.read(autostartProvider), true);

        // Without a set-up facility (no override) it fails the same way.
        Container bare;
        QTest::ignoreMessage(QtDebugMsg, "[autostart] toggle failed: start at log-on is not set up");
        // This container has no override, so the notifier has no facility and the toggle fails
        // with the not-set-up message.
        runTask(bare.notifier(autostartProvider)->toggle());
        QCOMPARE(bare.read(autostartProvider), false);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSettingsProviders)
#include "tst_settings_providers.moc"
