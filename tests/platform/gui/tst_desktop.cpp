/*
 * Checks the small desktop helpers against Qt's own handlers and widgets rather than the real
 * system. URL handlers registered with QDesktopServices catch whatever UrlOpener lets through, and
 * each file dialog is found as a QFileDialog child of its parent and driven directly. The dialog
 * helpers return coroutine tasks, so start() runs each one and lets the test wait on a shared slot
 * until the task yields a path or nothing. Test mode keeps the standard paths away from the user's
 * own folders.
 */
#include <QtTest>

#include "platform/app_info/app_info.h"
#include "platform/gui/desktop/clipboard.h"
#include "platform/gui/desktop/file_dialogs.h"
#include "platform/gui/desktop/url_opener.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace {
using Chosen = std::shared_ptr<std::optional<std::optional<QString>>>;
// Runs the task in a detached coroutine and returns where its result lands. The outer optional
// stays empty until the task finishes; the inner one holds the chosen path, or nullopt when no
// file was chosen. The slot is shared, so it outlives both this function and the coroutine.
Chosen start(QCoro::Task<std::optional<QString>> task)
{
    auto out = std::make_shared<std::optional<std::optional<QString>>>();
    // The lambda captures nothing. task and out are passed as parameters so they live in the
    // coroutine frame, not in a lambda object that is gone at the end of this statement.
    [](QCoro::Task<std::optional<QString>> task, Chosen out) -> QCoro::Task<> {
        *out = co_await std::move(task);
    }(std::move(task), out);
    return out;
}
} // namespace

// Records what would have reached the system's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void handle(const QUrl &url) { urls << url; }
};

// The small desktop facilities: links go out only with safe schemes, dialogs
// answer asynchronously in every way they can end.
class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void urlSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://t.me/velmora" << true;
        QTest::newRow("http") << "http://example.com/a?b=c" << true;
        QTest::newRow("mail") << "mailto:support@example.com" << true;
        QTest::newRow("telegram") << "tg://resolve?domain=velmora" << true;
        QTest::newRow("local file") << "file:///C:/Windows/System32/cmd.exe" << false;
        QTest::newRow("custom scheme") << "ms-settings:network" << false;
        QTest::newRow("https without host") << "https:///path" << false;
        QTest::newRow("not a url") << "" << false;
        QTest::newRow("scheme in capitals") << "HTTPS://T.ME/velmora" << true;
        QTest::newRow("script") << "javascript:alert(document.cookie)" << false;
        QTest::newRow("inline data") << "data:text/html,<script>alert(1)</script>" << false;
        QTest::newRow("network share") << "smb://server/share/setup.exe" << false;
        QTest::newRow("file without slashes") << "file:C:/Windows/System32/cmd.exe" << false;
    }
    void urlSchemes()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        UrlCatcher catcher;
        // Each scheme the opener might pass on is caught here, so an accepted URL is counted and
        // never reaches a real browser. file and ms-settings have handlers too, so their false
        // rows show the refusal happens inside UrlOpener.
        for (const char *scheme : {"http", "https", "mailto", "tg", "file", "ms-settings"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "handle");
        QCOMPARE(UrlOpener::open(QUrl(url)), opened);
        QCOMPARE(catcher.urls.size(), opened ? 1 : 0);
        for (const char *scheme : {"http", "https", "mailto", "tg", "file", "ms-settings"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void clipboardRoundTrip()
    {
        Clipboard::setText(QStringLiteral("邀请码 ABC123"));
        QCOMPARE(Clipboard::text(), QStringLiteral("邀请码 ABC123"));
    }

    void openFile_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("chosen") << 0;
        QTest::newRow("cancelled") << 1;
        QTest::newRow("parent closed") << 2;
    }
    void openFile()
    {
        QFETCH(int, ending);
        QTemporaryDir dir;
        const QString file = dir.filePath("quib_rules_backup.json");
        // An empty file is enough: the dialog runs in ExistingFile mode and only needs the chosen
        // path to exist.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The parent is on the heap so the parent-closed row can delete it while the dialog is
        // open. It is nulled there, so the delete at the end does nothing.
        auto *parent = new QWidget;
        const Chosen chosen = start(FileDialogs::openFile(parent, QStringLiteral("导入规则"), {"json"}));
        QFileDialog *dialog = parent->findChild<QFileDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("导入规则"));
        QCOMPARE(dialog->nameFilters(), QStringList{"(*.json)"});
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->directory().absolutePath(), QDir(FileDialogs::startFolder()).absolutePath());
        // Nothing is chosen yet: the dialog is open and the task is still waiting.
        QVERIFY(!*chosen);
        if (ending == 0) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(file);
            static_cast<QDialog *>(dialog)->accept();
        } else if (ending == 1) {
            dialog->reject();
        } else {
            // Deleting the parent takes the dialog with it; the task must still finish, with no
            // file.
            delete parent;
            parent = nullptr;
        }
        // The answer arrives through the event loop, so the test spins it until the task has
        // finished.
        QTRY_VERIFY(chosen->has_value());
        QCOMPARE(**chosen, ending == 0 ? std::optional<QString>(file) : std::nullopt);
        delete parent;
    }

    // The documents folder, not the working folder the program runs in.
    void dialogsStartInTheDocumentsFolder()
    {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // When the documents folder does not exist, the start folder falls back to the home
        // folder.
        QCOMPARE(FileDialogs::startFolder(), QDir(documents).exists() ? documents : QDir::homePath());
        QVERIFY(QDir(FileDialogs::startFolder()).absolutePath() != QDir::currentPath());
    }

    void saveFileAsksBeforeReplacing()
    {
        QWidget parent;
        const Chosen chosen = start(FileDialogs::saveFile(&parent, QStringLiteral("导出规则"),
                                                          QStringLiteral("quib_rules_backup.json"), {"json"}));
        QFileDialog *dialog = parent.findChild<QFileDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("json"));
        QCOMPARE(dialog->directory().absolutePath(), QDir(FileDialogs::startFolder()).absolutePath());
        // The suggested name is placed in the start folder, so the selected path sits there
        // although nothing was typed.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).absolutePath(),
                 QDir(FileDialogs::startFolder()).absolutePath());
        dialog->reject();
        QTRY_VERIFY(chosen->has_value());
        QVERIFY(!chosen->value());
    }

    void applicationInformation()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        QCOMPARE(AppInfo::name(), QStringLiteral("Velmora"));
        QCOMPARE(AppInfo::version(), QStringLiteral("1.0.0"));
        QVERIFY(QFileInfo(AppInfo::executablePath()).isAbsolute());
        QVERIFY(QFileInfo::exists(AppInfo::executablePath()));
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
