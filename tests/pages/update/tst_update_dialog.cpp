// The update dialog over the window: when it comes, what it says, that a
// forced update cannot be put off, the download's progress display, a
// refused installer bringing the buttons back, and the way out through a
// verified installer.

#include "config/remote_config.h"
#include "pages/update/update_dialog.h"
#include "platform/http/http_client_factory.h"
#include "platform/installer/installer_launcher.h"
#include "services/update_installer.h"
#include "support/drain_events.h"
#include "support/fake_installer_launcher.h"
#include "support/gui_url_catcher.h"
#include "support/standin_service.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

_UpdateDialog *openDialog()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *d = qobject_cast<_UpdateDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

void start(QCoro::Task<void> task, bool *done)
{
    // The task and flag are passed as parameters, not captured, so they are moved into the
    // coroutine frame; lambda captures would dangle once the temporary lambda is destroyed at the
    // end of this statement.
    [](QCoro::Task<void> t, bool *done) -> QCoro::Task<void> {
        co_await std::move(t);
        *done = true;
    }(std::move(task), done);
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinService> m_service;
    // A fresh directory for each test, given to the installer in init; tests look in it for the
    // downloaded file and its partial file, or check that it stayed empty.
    std::unique_ptr<QTemporaryDir> m_temp;
    // Owned by the test: created and shown in init and deleted in cleanup. It is the context every
    // update check and dialog is opened over.
    QWidget *m_window = nullptr;
    // The rig hands out the fake launcher and builds the installer. Tests read its `releases`,
    // `exits` and `releaseHold` to follow the network release and the program exit.
    std::unique_ptr<InstallerRig> m_rig;
    // The same fake launcher the rig uses. Its `events` list records verify, release and start
    // steps in order, `started` records launched paths, and `refusal`, `hold` and `installs` steer
    // its answers.
    std::shared_ptr<FakeInstallerLauncher> m_launcher;
    // This is the test's reference to the installer. closedWhileInstalling drops it to show that
    // the dialog and the running check keep the installer alive on their own.
    std::shared_ptr<UpdateInstaller> m_installer;
    // Set by start() only when checkForUpdate's task finishes. It stays false while a dialog is
    // still open, which puttingOff and browserWhereNothingInstalls assert.
    bool m_checkDone = false;

    std::shared_ptr<RemoteConfig> config(const QString &latest, bool forced, const QString &file,
                                         const QString &message = QStringLiteral("修复了若干问题"))
    {
        auto c = std::make_shared<RemoteConfig>(BuildSettings{});
        c->latestVersion = latest;
        c->forceUpdate = forced;
        c->updateMessage = message;
        // With an empty `file` no entry is added under the platform's download key, which is how
        // noDialog builds the "no download for this platform" case.
        if (!file.isEmpty())
            c->downloadUrls.insert(InstallerLauncher::downloadKey(), m_service->downloadUrl(file));
        return c;
    }

    // Starts the update check and waits until some visible update dialog appears. The check keeps
    // running after this returns, and its completion lands in m_checkDone.
    _UpdateDialog *check(std::shared_ptr<RemoteConfig> c)
    {
        start(checkForUpdate(m_window, c, m_installer), &m_checkDone);
        _UpdateDialog *dialog = nullptr;
        // QTRY_VERIFY expands to a bare `return` on failure, which would not compile in a function
        // returning a pointer. Wrapping it in a void lambda lets the failure be recorded while
        // `dialog` stays nullptr.
        [&] { QTRY_VERIFY((dialog = openDialog()) != nullptr); }();
        return dialog;
    }

    QString snack() const
    {
        Snackbar *bar = Snackbar::of(m_window);
        // Returns an empty string both when no snackbar exists and when one exists but is not
        // showing, so tests can assert "no notification" by comparing against empty.
        return bar && bar->isShowing() ? bar->currentText() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Redirects QStandardPaths to test locations, so nothing the tests write lands in the
        // user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        m_service = std::make_unique<StandinService>(BuildSettings{});
        QVERIFY(m_service->start());
        QVERIFY(HttpClientFactory::install(m_service->clientSettings().extraCaPem,
                                           m_service->clientSettings().namedHosts()));
    }
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        m_window = new QWidget;
        m_window->resize(960, 680);
        m_window->show();
        // The window must be exposed before an update check, because openDialog only finds a
        // dialog that is visible, and the dialog is shown over this window.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_rig = std::make_unique<InstallerRig>();
        m_launcher = m_rig->launcher;
        m_checkDone = false;
        UpdateInstaller::Limits limits;
        // A short stall limit of 1.5 s for the installer, so a download that stops sending data
        // does not hold a test for long.
        limits.stallTimeoutMs = 1500;
        m_installer = m_rig->installer(m_temp->path(), limits);
    }
    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
        // Processes pending events and deferred deletions after the window and its dialogs go, so
        // nothing queued from this test runs during the next one.
        drainEvents();
    }

    void noDialog_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("contextGone");
        // 0.9.9 is older than the running version, which texts shows as 1.0.0, so no dialog may
        // appear.
        QTest::newRow("not newer") << "0.9.9"
                                   << "orvex-setup.exe" << false;
        QTest::newRow("no download for this platform") << "9.0.0"
                                                       << "" << false;
        QTest::newRow("empty version") << ""
                                       << "orvex-setup.exe" << false;
        // The context widget is created and destroyed before the check, so the check is handed
        // nullptr and must finish without showing anything.
        QTest::newRow("window gone") << "9.0.0"
                                     << "orvex-setup.exe" << true;
    }
    void noDialog()
    {
        QFETCH(QString, latest);
        QFETCH(QString, file);
        QFETCH(bool, contextGone);
        auto c = config(latest, false, file);
        QWidget *context = m_window;
        if (contextGone) {
            context = new QWidget(m_window);
            delete context;
            context = nullptr;
        }
        start(checkForUpdate(context, c, m_installer), &m_checkDone);
        // The check must run to its end on its own; only then is the absence of a dialog
        // meaningful rather than "not yet shown".
        QTRY_VERIFY(m_checkDone);
        QVERIFY(!openDialog());
    }

    void texts_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("texts");
        // The expected order is title, current version, the message, then the buttons with "later"
        // before "update".
        QTest::newRow("may wait") << false << "修复了若干问题"
                                  << QStringList{"发现新版本 9.1.0", "当前版本：1.0.0", "修复了若干问题", "稍后更新",
                                                 "立即更新"};
        // When forced with an empty message, both the message label and the "later" button drop
        // out of the texts.
        QTest::newRow("forced, no message")
            << true << "" << QStringList{"发现新版本 9.1.0", "当前版本：1.0.0", "立即更新"};
    }
    void texts()
    {
        QFETCH(bool, forced);
        QFETCH(QString, message);
        QFETCH(QStringList, texts);
        _UpdateDialog *dialog =
            check(config(QStringLiteral("9.1.0"), forced, QStringLiteral("orvex-setup.exe"), message));
        QCOMPARE(dialog->texts(), texts);
        // Before the update button is pressed nothing of the download shows: no bar, no
        // downloading state and no progress value.
        QVERIFY(!dialog->progressBar()->isVisible());
        QVERIFY(!dialog->downloading());
        QVERIFY(!dialog->progress().has_value());
    }

    // A forced update stays whatever the user tries; one that may wait goes
    // with a tap beside it or Escape.
    void puttingOff_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<bool>("closes");
        for (bool forced : {true, false}) {
            const char *kind = forced ? "forced" : "may wait";
            QTest::addRow("%s: Escape", kind) << forced << "escape" << !forced;
            QTest::addRow("%s: tap outside", kind) << forced << "outside" << !forced;
            // Closing the window never dismisses the dialog, even one that may wait; only Escape
            // and a tap outside do, and only when not forced.
            QTest::addRow("%s: window close button", kind) << forced << "window" << false;
        }
    }
    void puttingOff()
    {
        QFETCH(bool, forced);
        QFETCH(QString, attempt);
        QFETCH(bool, closes);
        QPointer<_UpdateDialog> dialog =
            check(config(QStringLiteral("9.1.0"), forced, QStringLiteral("orvex-setup.exe")));
        OverlayDialog *overlay = OverlayDialog::of(dialog);
        if (attempt == QLatin1String("escape"))
            QTest::keyClick(dialog->updateButton(), Qt::Key_Escape);
        else if (attempt == QLatin1String("outside"))
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
        else
            m_window->close();
        // Lets any close the attempt triggered begin before the checks below run.
        drainEvents();
        if (closes) {
            QTRY_VERIFY(!dialog);
            QTRY_VERIFY(m_checkDone);
            return;
        }
        // Still there, still in the way: back on screen with the window.
        QVERIFY(dialog);
        QVERIFY(!m_checkDone);
        // The overlay must not have started a close animation either, not just still exist.
        QVERIFY(!overlay->isClosing());
        // m_window->close() hid the window and the dialog with it; showing the window again must
        // bring the same dialog back.
        m_window->show();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->updateButton()->isVisible(), true);
        QCOMPARE(dialog->laterButton()->isVisible(), !forced);
    }

    void later()
    {
        QPointer<_UpdateDialog> dialog =
            check(config(QStringLiteral("9.1.0"), false, QStringLiteral("orvex-setup.exe")));
        dialog->laterButton()->click();
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY(m_checkDone);
        // Choosing "later" ends the check without the launcher ever being asked to verify or start
        // anything.
        QVERIFY(m_launcher->events->isEmpty());
    }

    // The download shows its progress (only when the size is known), then
    // the refused installer brings the buttons back with "下载失败：".
    void refusedInstaller_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shownAtEnd");
        QTest::newRow("with size") << "orvex-setup.exe"
                                   << "下载中… 100%";
        QTest::newRow("without size") << "unsized.exe"
                                      << "下载中… 0%";
    }
    void refusedInstaller()
    {
        QFETCH(QString, file);
        QFETCH(QString, shownAtEnd);
        // The fake launcher will reject the installer with this text, and `hold` keeps the
        // verification pending until the test delivers, so the dialog's mid-check state can be
        // inspected.
        m_launcher->refusal = QStringLiteral("安装包没有数字签名");
        m_launcher->hold = OneShot<bool>();
        _UpdateDialog *dialog = check(config(QStringLiteral("9.1.0"), true, file));
        dialog->updateButton()->click();
        // These states hold right after click() with no event processing: downloading starts at
        // 0%, and both buttons give way to the progress bar.
        QVERIFY(dialog->downloading());
        QCOMPARE(dialog->progress(), std::optional<double>(0.0));
        QVERIFY(!dialog->updateButton()->isVisible());
        QVERIFY(!dialog->laterButton()->isVisible());
        QVERIFY(dialog->progressBar()->isVisible());
        QCOMPARE(dialog->progressText()->text(), QStringLiteral("下载中… 0%"));
        // Downloaded; the check of the signature is under way.
        QTRY_COMPARE(m_launcher->events->size(), 1);
        // With a known size the bar reaches 100%. Without one no percentage can be computed, so it
        // still reads 0% when the file is complete.
        QCOMPARE(dialog->progressText()->text(), shownAtEnd);
        // Releases the held verification, which then ends with the refusal set above.
        m_launcher->hold->deliver(true);
        QTRY_VERIFY(!dialog->downloading());
        QVERIFY(!dialog->progress().has_value());
        QVERIFY(!dialog->progressBar()->isVisible());
        QVERIFY(dialog->updateButton()->isVisible());
        QCOMPARE(snack(), QStringLiteral("下载失败：安装包没有数字签名"));
        QCOMPARE(Snackbar::of(m_window)->currentDurationMs(), 4000);
        // Nothing was started, the tunnel was left alone, the program runs on.
        QVERIFY(m_launcher->started.isEmpty());
        // A refused installer must leave the network untouched and not end the program: no release
        // and no exit code.
        QCOMPARE(m_rig->releases, 0);
        QVERIFY(m_rig->exits.isEmpty());
        QVERIFY(dialog->isVisible());
    }

    void failedDownload()
    {
        // The service serves this file cut short, so the download fails before any verification.
        _UpdateDialog *dialog = check(config(QStringLiteral("9.1.0"), false, QStringLiteral("cut.exe")));
        dialog->updateButton()->click();
        QTRY_VERIFY(!dialog->downloading());
        // Only the start of the message is fixed; further detail may follow it.
        QVERIFY(snack().startsWith(QStringLiteral("下载失败：下载不完整")));
        QVERIFY(dialog->laterButton()->isVisible());
        QVERIFY(m_launcher->events->isEmpty());
    }

    void verifiedInstallerEndsTheProgram()
    {
        _UpdateDialog *dialog = check(config(QStringLiteral("9.1.0"), true, QStringLiteral("orvex-setup.exe")));
        dialog->updateButton()->click();
        // Exit code 0 is recorded once the installer has been started.
        QTRY_COMPARE(m_rig->exits, QList<int>{0});
        const QString path = m_temp->filePath(QStringLiteral("wendmark_update.exe"));
        // The order matters: the installer is verified, then the network is released, and only
        // then started.
        QCOMPARE(*m_launcher->events, (QStringList{QStringLiteral("verify ") + path, QStringLiteral("network released"),
                                                   QStringLiteral("start ") + path}));
    }

    // Closed by a tap beside it while the tunnel is being released (slow):
    // the install goes on to its end on the installer the dialog held.
    void closedWhileInstalling()
    {
        // Keeps the network release pending, so the dialog can be closed while the install is in
        // the middle of it.
        m_rig->releaseHold = OneShot<bool>();
        QPointer<_UpdateDialog> dialog =
            check(config(QStringLiteral("9.1.0"), false, QStringLiteral("orvex-setup.exe")));
        dialog->updateButton()->click();
        // Wait until the release has begun, so the close below happens during it.
        QTRY_VERIFY(m_launcher->events->contains(QStringLiteral("network releasing")));
        // The dialog (and the check that opened it) hold the last references.
        m_installer.reset();
        QTest::mouseClick(OverlayDialog::of(dialog), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY(m_checkDone);
        // Completing the release must still let the install run to its end and exit, even though
        // the dialog is gone.
        m_rig->releaseHold->deliver(true);
        QTRY_COMPARE(m_rig->exits, QList<int>{0});
        QCOMPARE(m_launcher->started, QStringList{m_temp->filePath(QStringLiteral("wendmark_update.exe"))});
    }

    // Where the client installs nothing (Linux), "立即更新" opens the download
    // in the browser and the dialog stays, forced or not; nothing is
    // downloaded into the temporary folder.
    void browserWhereNothingInstalls_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("forced") << true;
        QTest::newRow("may wait") << false;
    }
    void browserWhereNothingInstalls()
    {
        QFETCH(bool, forced);
        // The fake launcher now reports that nothing can be installed here, which sends the update
        // button to the browser path.
        m_launcher->installs = false;
        // Records URLs the application asks to open, instead of opening them.
        UrlCatcher browser;
        QPointer<_UpdateDialog> dialog =
            check(config(QStringLiteral("9.1.0"), forced, QStringLiteral("orvex-setup.exe")));
        dialog->updateButton()->click();
        QTRY_COMPARE(browser.urls, QList<QUrl>{QUrl(m_service->downloadUrl(QStringLiteral("orvex-setup.exe")))});
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->downloading());
        QVERIFY(dialog->updateButton()->isVisible());
        QCOMPARE(dialog->laterButton()->isVisible(), !forced);
        // The dialog stays after the browser opens, so the check that showed it has not finished.
        QVERIFY(!m_checkDone);
        QVERIFY(QDir(m_temp->path()).isEmpty());
        QVERIFY(m_launcher->events->isEmpty());
    }

    // Closed while downloading (it may wait): the download stops, nothing
    // is checked or started, and no notification comes.
    void closedWhileDownloading()
    {
        // The service sends this file without ever finishing it, so the download is still running
        // when the dialog is closed.
        QPointer<_UpdateDialog> dialog = check(config(QStringLiteral("9.1.0"), false, QStringLiteral("stalling.exe")));
        dialog->updateButton()->click();
        QVERIFY(dialog->downloading());
        // Gives the download time to start writing its partial file before the close.
        QTest::qWait(50);
        QTest::mouseClick(OverlayDialog::of(dialog), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!dialog);
        // Closing the dialog must remove the partial download file.
        QTRY_VERIFY(!QFile::exists(m_temp->filePath(QStringLiteral("wendmark_update.exe.part"))));
        // Lets anything late arrive, so an unwanted verification or snackbar would show up before
        // the assertions.
        drainEvents();
        QVERIFY(m_launcher->events->isEmpty());
        QVERIFY(snack().isEmpty());
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
