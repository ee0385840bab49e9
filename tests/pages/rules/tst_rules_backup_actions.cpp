/*
 * Exercises the backup and import links of the custom-rules block through real QFileDialog
 * instances, each answered by finding the visible dialog among all widgets. Export tests seed the
 * lists, choose a path and decode the written file with RulesBackup. Import tests write a JSON
 * file and pick it, then check the confirmation OverlayDialog, the snackbar message and what the
 * providers hold afterwards. All files live in m_files, one temporary directory shared across the
 * tests, so rows that must not meet an earlier file use names of their own.
 */
#include <QtTest>

#include "pages/rules/custom_rules_section.h"
#include "pages/rules/rules_backup_actions.h"
#include "platform/gui/desktop/clipboard.h"
#include "platform/gui/desktop/file_dialogs.h"
#include "rules_fixture.h"
#include "services/rules_backup.h"
#include "support/drain_events.h"
#include "support/run_task.h"

#include <QFileDialog>
#include <QPushButton>

namespace {

// Returns the first visible QFileDialog among the application's widgets, or null when none is
// showing.
QFileDialog *fileDialog()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Answers the file dialog the tab opened: a path, or cancel when empty.
void answerFileDialog(const QString &path)
{
    QFileDialog *d = nullptr;
    // QTRY polls while processing events, so a dialog that opens later in the event loop is still
    // found.
    QTRY_VERIFY((d = fileDialog()) != nullptr);
    if (path.isEmpty()) {
        d->reject();
        return;
    }
    // Selecting the file and then accepting makes the dialog report this path as its selection.
    d->selectFile(path);
    static_cast<QDialog *>(d)->accept(); // as the dialog's own button does
}

// QVERIFY here returns only from this helper, so a failed open is recorded but the calling test
// keeps going.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The icon letter is the first character of the name. An empty name gives an empty letter.
AppRoute route(const QString &id, const QString &name, const QStringList &domains = {})
{
    AppRoute r;
    r.id = id;
    r.name = name;
    r.iconLetter = name.left(1);
    r.domains = domains;
    return r;
}

// Holds two proxy rules, one padded with blanks and one already held in the merge test, one direct
// range, and two routes, one reusing the id netflix: five entries in all.
const QByteArray kMergeFile =
    R"({"version":2,"proxyRules":[" new.example ","have.example"],"directRules":["10.0.0.0/8"],)"
    R"("appRoutes":[{"id":"netflix","name":"Other name"},{"id":"tg","name":"Telegram","domains":["t.me"]}]})";
// One proxy rule and no version key, used where only a valid, minimal file is needed.
const QByteArray kOneRuleFile = R"({"proxyRules":["x.example"]})";

} // namespace

// The backup links: an export a user can import again, the confirmation with
// the file's counts, the merge, and files that must change nothing.
class TestRulesBackupActions : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_files.isValid());
    }

    // An export holds exactly what the three lists hold, and RulesBackup::decode reads it back.
    void exportWritesWhatTheListsHold()
    {
        RulesTab t;
        Container &c = t.c();
        runTask(c.notifier(customProxyRulesProvider)->add(QStringLiteral("p.example")));
        runTask(c.notifier(customDirectRulesProvider)->add(QStringLiteral("d.cn")));
        runTask(
            c.notifier(appRoutesProvider)
                ->add(route(QStringLiteral("chatgpt"), QStringLiteral("ChatGPT"), {QStringLiteral("chatgpt.com")})));
        const QString path = m_files.filePath(QStringLiteral("export.json"));
        t.page->customRules()->backupLink()->click();
        QFileDialog *d = nullptr;
        QTRY_VERIFY((d = fileDialog()) != nullptr);
        QCOMPARE(d->windowTitle(), QStringLiteral("选择备份保存位置"));
        // The dialog offers a default file name before the path is answered.
        QVERIFY(d->selectedFiles().value(0).endsWith(QStringLiteral("quib_rules_backup.json")));
        // Offered in the documents folder, not beside the program and its core's files.
        QCOMPARE(QFileInfo(d->selectedFiles().value(0)).absolutePath(),
                 QDir(FileDialogs::startFolder()).absolutePath());
        answerFileDialog(path);
        QTRY_COMPARE(t.f.snack(), QStringLiteral("规则已备份"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const RulesBackup back = RulesBackup::decode(file.readAll());
        QCOMPARE(back.proxyRules, QStringList{QStringLiteral("p.example")});
        QCOMPARE(back.directRules, QStringList{QStringLiteral("d.cn")});
        QCOMPARE(back.appRoutes, c.read(appRoutesProvider));
        // The notification stays until used; its action copies the path.
        Snackbar *bar = Snackbar::of(&t.f.window);
        // Draining events first shows the notification does not go away on its own.
        drainEvents();
        QVERIFY(bar->isShowing());
        bar->actionButton()->click();
        QCOMPARE(Clipboard::text(), path);
        QVERIFY(!bar->isShowing());
    }

    // A cancelled save shows no notification and leaves no file under the default name in m_files.
    void cancelledExportWritesNothing()
    {
        RulesTab t;
        t.page->customRules()->backupLink()->click();
        answerFileDialog(QString());
        drainEvents();
        QCOMPARE(t.f.snack(), QString());
        QVERIFY(!QFile::exists(m_files.filePath(QStringLiteral("quib_rules_backup.json"))));
    }

    // A file made elsewhere: merged after the confirmation, duplicates and
    // blanks handled by the lists, the count taken from the file.
    void importMergesAfterConfirmation()
    {
        RulesTab t;
        Container &c = t.c();
        runTask(c.notifier(customProxyRulesProvider)->add(QStringLiteral("have.example")));
        runTask(c.notifier(appRoutesProvider)->add(route(QStringLiteral("netflix"), QStringLiteral("Netflix"))));
        const QString path = m_files.filePath(QStringLiteral("import.json"));
        writeFile(path, kMergeFile);
        // Connected first, so that the absence of a reconnect after the import means something.
        t.connectTo(server(1, QStringLiteral("香港")));
        t.page->customRules()->importLink()->click();
        QFileDialog *d = nullptr;
        QTRY_VERIFY((d = fileDialog()) != nullptr);
        QCOMPARE(d->windowTitle(), QStringLiteral("选择规则备份文件"));
        QCOMPARE(d->directory().absolutePath(), QDir(FileDialogs::startFolder()).absolutePath());
        answerFileDialog(path);
        OverlayDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = t.dialog()) != nullptr);
        QCOMPARE(confirm->titleText(), QStringLiteral("确认导入"));
        // The counts come from the file, not from what the merge will add: 2 proxy rules, 2 routes
        // and 1 direct rule.
        QCOMPARE(confirm->bodyText(),
                 QStringLiteral("备份包含：\n• 2 条代理规则\n• 2 条应用分流规则\n• 1 条直连规则\n\n"
                                "导入将与现有规则合并（重复项自动跳过），是否继续？"));
        QCOMPARE(confirm->buttons().size(), 2);
        QCOMPARE(confirm->buttons().at(0)->text(), QStringLiteral("取消"));
        QCOMPARE(confirm->buttons().at(1)->text(), QStringLiteral("导入"));
        confirm->buttons().at(1)->click();
        // 5 is the file's 2 + 1 + 2 entries, although "have.example" and the netflix route were
        // already present.
        QTRY_COMPARE(t.f.snack(), QStringLiteral("导入成功：5 条"));
        // The padded rule is trimmed, the duplicate is skipped and the new rule is appended after
        // the existing one.
        QCOMPARE(c.read(customProxyRulesProvider), (QStringList{"have.example", "new.example"}));
        QCOMPARE(c.read(customDirectRulesProvider), QStringList{"10.0.0.0/8"});
        const QList<AppRoute> routes = c.read(appRoutesProvider);
        QCOMPARE(routes.size(), 2);
        QCOMPARE(routes.at(0).name, QStringLiteral("Netflix")); // the existing id wins
        QCOMPARE(routes.at(1).domains, QStringList{"t.me"});
        // An import does not reconnect.
        drainEvents();
        QVERIFY(t.tunnel().connects.isEmpty());
    }

    // Right after a backup, whose notification waits for the user, the
    // import's outcome is shown at once, success or failure alike.
    void importRightAfterABackupIsReportedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << kOneRuleFile << "导入成功：1 条";
        QTest::newRow("failure") << QByteArray() << "导入失败：文件为空";
    }
    // A backup's notification stays until used. The import's message must replace it at once; a
    // queuedCount of 0 shows it was not put behind it.
    void importRightAfterABackupIsReportedAtOnce()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        RulesTab t;
        t.page->customRules()->backupLink()->click();
        // A new file each row: an existing one would be asked about first.
        answerFileDialog(m_files.filePath(
            QStringLiteral("before-import-%1.json").arg(QString::fromLatin1(QTest::currentDataTag()))));
        QTRY_COMPARE(t.f.snack(), QStringLiteral("规则已备份"));
        const QString path = m_files.filePath(QStringLiteral("after-backup.json"));
        writeFile(path, file);
        t.page->customRules()->importLink()->click();
        answerFileDialog(path);
        // An empty file is refused before any confirmation, so there is then no dialog to answer.
        if (!file.isEmpty()) {
            OverlayDialog *confirm = nullptr;
            QTRY_VERIFY((confirm = t.dialog()) != nullptr);
            confirm->buttons().at(1)->click();
        }
        QTRY_COMPARE(t.f.snack(), message);
        QCOMPARE(Snackbar::of(&t.f.window)->queuedCount(), 0);
    }

    void importAnsweredOtherwiseAddsNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("tap outside") << "outside";
    }
    // Both ways of leaving the confirmation without importing must add nothing and show no
    // message.
    void importAnsweredOtherwiseAddsNothing()
    {
        QFETCH(QString, answer);
        RulesTab t;
        const QString path = m_files.filePath(QStringLiteral("answer.json"));
        writeFile(path, kOneRuleFile);
        t.page->customRules()->importLink()->click();
        answerFileDialog(path);
        OverlayDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = t.dialog()) != nullptr);
        if (answer == QLatin1String("cancel"))
            confirm->buttons().at(0)->click();
        else
            QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(3, 3));
        // The dialog must close before the lists are checked, so that nothing happens later.
        QTRY_VERIFY(!t.dialog());
        drainEvents();
        QVERIFY(t.c().read(customProxyRulesProvider).isEmpty());
        QCOMPARE(t.f.snack(), QString());
    }

    // A damaged file is refused before the question and changes nothing.
    void damagedFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // JSON cut off in the middle of a string is refused as invalid JSON.
        QTest::newRow("truncated") << QByteArray("{\"proxyRules\":[\"a.example\",\"b.ex")
                                   << "导入失败：文件不是有效的 JSON";
        // The second item contains a space. Items are numbered from 1, and the valid first item is
        // not kept either.
        QTest::newRow("bad rule after good ones") << QByteArray(R"({"proxyRules":["a.example","b example"]})")
                                                  << "导入失败：proxyRules 第 2 项不是有效的域名、IP 或 CIDR";
        QTest::newRow("empty") << QByteArray() << "导入失败：文件为空";
    }
    void damagedFileChangesNothing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        RulesTab t;
        const QString path = m_files.filePath(QStringLiteral("damaged.json"));
        writeFile(path, file);
        t.page->customRules()->importLink()->click();
        answerFileDialog(path);
        QTRY_COMPARE(t.f.snack(), message);
        // A refusal is an error notification with no confirmation, and neither the rules nor the
        // routes change.
        QCOMPARE(t.f.snackKind(), SnackKind::error);
        QVERIFY(!t.dialog());
        QVERIFY(t.c().read(customProxyRulesProvider).isEmpty());
        QVERIFY(t.c().read(appRoutesProvider).isEmpty());
    }

    // An unreadable route entry is skipped: the rules and the other routes
    // are taken, the question names the routes that will be taken, and the
    // success count is the file's entries, the skipped one included.
    void unreadableRouteSkipped()
    {
        RulesTab t;
        const QString path = m_files.filePath(QStringLiteral("one-bad-route.json"));
        // Three route entries: one with a numeric id, one a bare string and one valid entry.
        writeFile(path, R"({"proxyRules":["a.example"],"directRules":["d.example"],)"
                        R"("appRoutes":[{"id":1},"text",{"id":"tg","name":"Telegram","domains":["t.me"]}]})");
        t.page->customRules()->importLink()->click();
        answerFileDialog(path);
        OverlayDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = t.dialog()) != nullptr);
        // The question counts only the one readable route.
        QCOMPARE(confirm->bodyText(),
                 QStringLiteral("备份包含：\n• 1 条代理规则\n• 1 条应用分流规则\n• 1 条直连规则\n\n"
                                "导入将与现有规则合并（重复项自动跳过），是否继续？"));
        confirm->buttons().at(1)->click();
        // 5 is the file's 1 + 1 + 3 entries, counting the two skipped routes.
        QTRY_COMPARE(t.f.snack(), QStringLiteral("导入成功：5 条"));
        QVERIFY(t.f.snackKind() != SnackKind::error);
        QCOMPARE(t.c().read(customProxyRulesProvider), QStringList{QStringLiteral("a.example")});
        QCOMPARE(t.c().read(customDirectRulesProvider), QStringList{QStringLiteral("d.example")});
        const QList<AppRoute> routes = t.c().read(appRoutesProvider);
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes.first().id, QStringLiteral("tg"));
    }

    // The same machine: exporting and importing again adds nothing and still
    // counts every entry of the file.
    void roundTripOnOneMachine()
    {
        RulesTab t;
        Container &c = t.c();
        runTask(c.notifier(customProxyRulesProvider)->add(QStringLiteral("p.example")));
        runTask(c.notifier(appRoutesProvider)->add(route(QStringLiteral("gh"), QStringLiteral("GitHub"))));
        const QString path = m_files.filePath(QStringLiteral("again.json"));
        t.page->customRules()->backupLink()->click();
        answerFileDialog(path);
        QTRY_COMPARE(t.f.snack(), QStringLiteral("规则已备份"));
        // The backup's notification is closed first, so the import's message is the one then
        // showing.
        Snackbar::of(&t.f.window)->closeButton()->click();
        const QStringList before = c.read(customProxyRulesProvider);
        t.page->customRules()->importLink()->click();
        answerFileDialog(path);
        OverlayDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = t.dialog()) != nullptr);
        confirm->buttons().at(1)->click();
        // 2 is the file's one rule and one route, although both were already present and nothing
        // new is added.
        QTRY_COMPARE(t.f.snack(), QStringLiteral("导入成功：2 条"));
        QCOMPARE(c.read(customProxyRulesProvider), before);
        QCOMPARE(c.read(appRoutesProvider).size(), 1);
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestRulesBackupActions)
#include "tst_rules_backup_actions.moc"
