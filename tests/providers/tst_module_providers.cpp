/*
 * Tests the module providers: each test writes module JSON files into ModuleManager's folder, then
 * reads them through a Container. modulesProvider lists every module file it finds, and
 * enabledModuleRulesProvider keeps only the rules of enabled modules. A module with no "enabled"
 * key counts as enabled. initTestCase must run first so the folder lies in the temporary
 * directory.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "providers/module_providers.h"
#include "services/module_manager.h"
#include "state/container.h"

class TestModuleProviders : public QObject {
    Q_OBJECT
    QTemporaryDir m_docs;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_docs.isValid());
        // Set before any Container exists, so ModuleManager::folder() below resolves inside the
        // temporary directory.
        ModuleManager::setDocumentsDir(m_docs.path());
    }

    // The modules are read once, at first use; files added later are seen
    // only by a new container.
    void enabledRulesOfLoadedModules()
    {
        const QString dir = ModuleManager::folder();
        QFile a(dir + "/a.json");
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(R"({"id": "a", "name": "A", "imported_at": "2024-01-01T00:00:00Z",
                    "rules": [{"rule_type": "DOMAIN-SUFFIX", "value": "a.example", "action": "DIRECT"}]})");
        a.close();
        QFile b(dir + "/b.json");
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(R"({"id": "b", "name": "B", "enabled": false, "imported_at": "2024-01-02T00:00:00Z",
                    "rules": [{"rule_type": "DOMAIN", "value": "b.example", "action": "PROXY"}]})");
        b.close();

        Container container;
        // The provider fills in later, so the test waits until it holds data.
        QTRY_VERIFY(container.read(modulesProvider).isData());
        QCOMPARE(container.read(modulesProvider).value().size(), 2);
        const QList<ModuleRule> rules = container.read(enabledModuleRulesProvider);
        // b.json sets "enabled": false, so only a's rule is kept although both modules load.
        QCOMPARE(rules.size(), 1);
        QCOMPARE(rules.first().value, QStringLiteral("a.example"));

        QFile c(dir + "/c.json");
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(R"({"id": "c", "name": "C", "imported_at": "2024-01-03T00:00:00Z",
                    "rules": [{"rule_type": "DOMAIN", "value": "c.example", "action": "PROXY"}]})");
        c.close();
        // This container already read the folder, so c.json goes unseen and the count stays 1.
        QCOMPARE(container.read(enabledModuleRulesProvider).size(), 1);
        Container fresh;
        QTRY_VERIFY(fresh.read(modulesProvider).isData());
        // a and c are enabled, b is not: 2 rules.
        QCOMPARE(fresh.read(enabledModuleRulesProvider).size(), 2);
    }

    void emptyWhileLoadingOrFailed()
    {
        class Failing : public ModuleNotifier {
        public:
            QCoro::Task<QList<SgModule>> build() override
            {
                // The co_return below makes build() a coroutine, so this throw becomes the
                // provider's error state.
                throw std::runtime_error("cannot list");
                co_return {};
            }
        };
        Container container({overrideWith(modulesProvider, std::make_shared<Failing>())});
        QTRY_VERIFY(container.read(modulesProvider).hasError());
        QVERIFY(container.read(enabledModuleRulesProvider).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestModuleProviders)
#include "tst_module_providers.moc"
