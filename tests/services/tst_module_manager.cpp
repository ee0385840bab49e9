/*
 * Tests ModuleManager's loading of module JSON files from a modules folder under a temporary
 * documents directory. loadAll creates the folder when it is missing, skips any file that is not a
 * valid module, and returns modules ordered by import time. enabledRules flattens the rules of
 * enabled modules in that order. initTestCase points the manager at the temporary directory once,
 * and init deletes the folder before each test, so every test starts from nothing.
 */
#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

#include "services/module_manager.h"
#include "support/run_task.h"

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Any existing file is truncated, and a failed open fails the test through QVERIFY.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The id doubles as the name. rules is pasted in unquoted, so the caller must pass JSON array text
// such as "[]".
QByteArray module(const char *id, const char *importedAt, bool enabled, const char *rules)
{
    return QStringLiteral(R"({"id": "%1", "name": "%1", "enabled": %2, "imported_at": "%3", "rules": %4})")
        .arg(QLatin1String(id), enabled ? QStringLiteral("true") : QStringLiteral("false"), QLatin1String(importedAt),
             QLatin1String(rules))
        .toUtf8();
}

} // namespace

class TestModuleManager : public QObject {
    Q_OBJECT
    QTemporaryDir m_docs;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_docs.isValid());
        ModuleManager::setDocumentsDir(m_docs.path());
    }
    // Removing the modules folder before each test means every test starts from a missing folder.
    void init() { QDir(m_docs.path() + QStringLiteral("/modules")).removeRecursively(); }

    void missingFolderIsCreated()
    {
        QVERIFY(!QFileInfo::exists(m_docs.path() + "/modules"));
        // A missing folder loads as zero modules, and the folder exists afterwards.
        QCOMPARE(runTask(ModuleManager::loadAll()).size(), 0);
        QVERIFY(QFileInfo(m_docs.path() + "/modules").isDir());
    }

    // Files that are not modules are skipped with a debug line; the others load.
    void badFilesSkipped()
    {
        const QString dir = ModuleManager::folder();
        // The one file expected to load: complete fields, a parseable import time and a complete
        // rule.
        writeFile(dir + "/good.json", module("good", "2024-02-01T00:00:00Z", true,
                                             R"([{"rule_type": "DOMAIN", "value": "a.example", "action": "DIRECT"}])"));
        // Valid content with an upper-case extension; the expected count of 1 shows it is not
        // read.
        writeFile(dir + "/upper.JSON", module("upper", "2024-01-01T00:00:00Z", true, "[]"));
        writeFile(dir + "/broken.json", "{not json");
        writeFile(dir + "/list.json", "[1, 2]");
        // A JSON object lacking enabled, imported_at and rules.
        writeFile(dir + "/nodate.json", R"({"id": "x", "name": "x"})");
        // A rule without value and action rejects the whole module.
        writeFile(dir + "/badrule.json",
                  module("badrule", "2024-01-01T00:00:00Z", true, R"([{"rule_type": "DOMAIN"}])"));
        // A lone 0xE9 byte, which is not valid UTF-8.
        writeFile(dir + "/latin1.json", "{\"id\": \"\xe9\"}");
        // A directory named like a module file, with a valid module inside it. Neither is loaded,
        // so directories are skipped and only the top level is read.
        QDir(dir).mkdir("sub.json");
        writeFile(dir + "/sub.json/inner.json", module("inner", "2024-01-01T00:00:00Z", true, "[]"));
        const QList<SgModule> modules = runTask(ModuleManager::loadAll());
        QCOMPARE(modules.size(), 1);
        QCOMPARE(modules.first().id, QStringLiteral("good"));
    }

    void enabledRulesByImportTime()
    {
        const QString dir = ModuleManager::folder();
        writeFile(
            dir + "/b.json",
            module(
                "second", "2024-03-01T08:00:00+08:00", true,
                R"([{"rule_type": "DOMAIN", "value": "b1", "action": "PROXY"}, {"rule_type": "DOMAIN", "value": "b2", "action": "PROXY"}])"));
        // Fractional seconds and offsets are both accepted; the +08:00 time above is
        // 2024-03-01T00:00Z.
        writeFile(dir + "/a.json", module("first", "2024-01-01T00:00:00.123456Z", true,
                                          R"([{"rule_type": "DOMAIN", "value": "a1", "action": "DIRECT"}])"));
        writeFile(dir + "/c.json", module("off", "2023-01-01T00:00:00Z", false,
                                          R"([{"rule_type": "DOMAIN", "value": "c1", "action": "DIRECT"}])"));
        // Modules come back ordered by import time, oldest first, not by file name: c (2023), then
        // a (2024-01), then b (2024-03).
        const QList<SgModule> modules = runTask(ModuleManager::loadAll());
        QCOMPARE(modules.size(), 3);
        QCOMPARE(modules.at(0).id, QStringLiteral("off"));
        QCOMPARE(modules.at(1).id, QStringLiteral("first"));
        QCOMPARE(modules.at(2).id, QStringLiteral("second"));
        QStringList values;
        // enabledRules keeps module order and each module's own rule order, and drops the disabled
        // module's c1.
        for (const ModuleRule &r : ModuleManager::enabledRules(modules))
            values.append(r.value);
        QCOMPARE(values, QStringList({"a1", "b1", "b2"}));
    }
};

QTEST_GUILESS_MAIN(TestModuleManager)
#include "tst_module_manager.moc"
