// Writes on a disk that fills up or turns read-only: a file that was there
// stays whole, the write fails with the system's reason, and nothing says it
// worked. A tmpfs of a few pages, mounted in the test's own mount namespace,
// stands in for the disk.

#include "platform/autostart/autostart.h"
#include "platform/files/private_file.h"
#include "platform/files/whole_file.h"
#include "services/rule_set_service.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/small_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Before any thread: the workers share the test's mounts.
const bool g_privateMounts = SmallTmpfs::enterPrivateMounts();

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

using Writer = std::function<void(const QString &, const QByteArray &)>;

Writer writerNamed(const QString &name)
{
    if (name == QLatin1String("private file"))
        return [](const QString &p, const QByteArray &b) { PrivateFile::write(p, b); };
    return [](const QString &p, const QByteArray &b) { WholeFile::write(p, b); };
}

} // namespace

class TstFullDisk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!g_privateMounts)
            QSKIP("this process may not mount file systems (not root)");
    }

    void aWriteThatDoesNotFitLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        // A small write sits in a buffer until the commit's flush, which is
        // where the disk runs out: the case the plain commit() reports as done.
        for (const QString writer : {QStringLiteral("whole file"), QStringLiteral("private file")}) {
            QTest::addRow("%s, small write, disk full", qPrintable(writer))
                << writer << 12 * 1024 << false << QStringLiteral("No space left on device");
            QTest::addRow("%s, large write, disk full", qPrintable(writer))
                << writer << 300 * 1024 << false << QStringLiteral("No space left on device");
            QTest::addRow("%s, read-only disk", qPrintable(writer))
                << writer << 100 << true << QStringLiteral("Read-only file system");
        }
    }
    void aWriteThatDoesNotFitLeavesTheOldFile()
    {
        QFETCH(QString, writer);
        QFETCH(int, bytes);
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        SmallTmpfs disk(512 * 1024);
        QVERIFY2(disk.isValid(), qPrintable(disk.why()));
        const QString path = disk.filePath(QStringLiteral("cache/servers.bin"));
        const QByteArray old = QByteArray("the good old content ").repeated(100);
        put(path, old);
        QVERIFY(readOnly ? disk.setReadOnly(true) : disk.fill(4096));

        QString failure;
        try {
            writerNamed(writer)(path, QByteArray(bytes, 'n'));
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        QVERIFY2(!failure.isEmpty(), "the write reported success");
        QVERIFY2(failure.contains(reason), qPrintable(failure));
        QCOMPARE(contentOf(path), old);
        // No half-written file is left beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("servers.bin")});

        // Room again: the same write goes through whole.
        if (readOnly)
            QVERIFY(disk.setReadOnly(false));
        disk.unfill();
        writerNamed(writer)(path, QByteArray(bytes, 'n'));
        QCOMPARE(contentOf(path), QByteArray(bytes, 'n'));
    }

    // The shipped rule sets copied at start: a copy that does not fit keeps
    // the file there and says why, not that the file is missing from the
    // bundle.
    void ruleSetCopyNamesTheReason()
    {
        SmallTmpfs disk(512 * 1024);
        QVERIFY2(disk.isValid(), qPrintable(disk.why()));
        RuleSetService::setDocumentsDir(disk.path());
        const auto reset = qScopeGuard([] { RuleSetService::setDocumentsDir({}); });
        const QString ruleSet = RuleSetService::ruleSetPath(QStringLiteral("geosite-cn"));
        put(ruleSet, "XXXX");
        QVERIFY(disk.fill(4096));
        LogCapture log;
        runTask(RuleSetService::ensureInitialFiles());
        QCOMPARE(contentOf(ruleSet), QByteArray("XXXX"));
        const QString text = QString::fromUtf8(log.text());
        QVERIFY2(text.contains(QStringLiteral("cannot write geosite-cn: No space left on device")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("geosite-cn not in bundle")), qPrintable(text));
    }

    // A documents folder that cannot take the rule-set folder: the update
    // fails with the system's reason before anything is fetched.
    void readOnlyDocumentsFolder()
    {
        SmallTmpfs disk(64 * 1024);
        QVERIFY2(disk.isValid(), qPrintable(disk.why()));
        QVERIFY(disk.setReadOnly(true));
        RuleSetService::setDocumentsDir(disk.path());
        RuleSetService::Sources sources = RuleSetService::sources();
        const RuleSetService::Sources before = sources;
        sources.mirrorBases = {QStringLiteral("http://127.0.0.1:9/")};
        sources.pacListUrl = QStringLiteral("http://127.0.0.1:9/gh/o/r@b/proxy.txt");
        RuleSetService::setSources(sources);
        const auto reset = qScopeGuard([before] {
            RuleSetService::setDocumentsDir({});
            RuleSetService::setSources(before);
        });
        for (auto download : {&RuleSetService::downloadRuleSets, &RuleSetService::downloadPacProxyDomains}) {
            QString failure;
            try {
                runTask(download());
            } catch (const RuleSetError &e) {
                failure = e.message();
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            QVERIFY2(failure.startsWith(QStringLiteral("无法创建规则集文件夹 ")), qPrintable(failure));
            QVERIFY2(failure.endsWith(QStringLiteral("：Read-only file system")), qPrintable(failure));
        }
    }

    // The start-at-log-on entry: an entry that does not fit keeps the one
    // there, and enable() says it failed.
    void autostartEntryOnAFullDisk()
    {
        SmallTmpfs disk(512 * 1024);
        QVERIFY2(disk.isValid(), qPrintable(disk.why()));
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
        const auto reset = qScopeGuard([previous] { qputenv("XDG_CONFIG_HOME", previous); });
        const QString entry = disk.filePath(QStringLiteral("autostart/Velmora.desktop"));
        auto autostart = Autostart::createSystem();
        autostart->setup(QStringLiteral("Velmora"), QStringLiteral("/opt/velmora/orvex"));
        QVERIFY(autostart->enable());
        const QByteArray old = contentOf(entry);
        QVERIFY(old.startsWith("[Desktop Entry]"));

        autostart->setup(QStringLiteral("Velmora"), QStringLiteral("/opt/velmora-new/") + QString(3000, u'x'));
        QVERIFY(disk.fill(0));
        QVERIFY(!autostart->enable());
        QCOMPARE(contentOf(entry), old);
    }
};

QTEST_GUILESS_MAIN(TstFullDisk)
#include "tst_full_disk.moc"
