// The Windows installer launcher: the system's signature check refuses an
// unsigned file, the check runs off the UI thread, and only the verified
// file is started, with the command the system's msiexec or the file itself
// gets.

#include "platform/installer/installer_command.h"
#include "platform/installer/win/trust_check_win.h"
#include "platform/process/system_program.h"
#include "support/run_task.h"
#include "support/test_process.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <softpub.h>

#include <atomic>
#include <semaphore>

namespace {

QString copyOf(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to) ? to : QString();
}

} // namespace

class TestInstallerLauncherWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void unsignedFileRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a program without a signature") << "exe";
        QTest::newRow("not a program at all") << "text";
    }
    void unsignedFileRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("wendmark_update.exe"));
        if (kind == QLatin1String("exe")) {
            QVERIFY(!copyOf(TestProcess::testChildPath(), file).isEmpty());
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a program");
        }
        auto launcher = InstallerLauncher::createSystem();
        try {
            runTask(launcher->verify(file));
            QFAIL("an unsigned file was accepted");
        } catch (const InstallerError &e) {
            QCOMPARE(e.message(), QStringLiteral("安装包没有数字签名"));
        }
        try {
            runTask(launcher->startDetached(file));
            QFAIL("an unverified file was started");
        } catch (const InstallerError &e) {
            QCOMPARE(e.message(), QStringLiteral("安装包未通过签名校验，不能启动"));
        }
    }

    // The check may block for long (revocation data from the network): the
    // UI thread keeps running meanwhile. This check waits for the UI thread
    // to let it go, so on the UI thread it could only time out.
    void checkRunsOffTheUiThread()
    {
        QTemporaryDir dir;
        const QString file = copyOf(TestProcess::testChildPath(), dir.filePath(QStringLiteral("wendmark_update.exe")));
        QVERIFY(!file.isEmpty());
        auto gate = std::make_shared<std::binary_semaphore>(0);
        auto checkedOnUiThread = std::make_shared<std::atomic<bool>>(true);
        const Qt::HANDLE uiThread = QThread::currentThreadId();
        auto launcher = createWinInstallerLauncher([gate, checkedOnUiThread, uiThread](const std::wstring &, HANDLE) {
            checkedOnUiThread->store(QThread::currentThreadId() == uiThread);
            return gate->try_acquire_for(std::chrono::seconds(10)) ? LONG(ERROR_SUCCESS) : LONG(TRUST_E_FAIL);
        });
        QTimer::singleShot(50, this, [gate] { gate->release(); });
        runTask(launcher->verify(file));
        QVERIFY(!checkedOnUiThread->load());
    }

    // An accepted .exe is started as itself, without arguments and detached;
    // an .msi goes to the system folder's msiexec with "/i".
    void startsOnlyTheVerifiedFile()
    {
        QTemporaryDir dir;
        const QString file = copyOf(TestProcess::testChildPath(), dir.filePath(QStringLiteral("wendmark_update.exe")));
        QVERIFY(!file.isEmpty());
        const QString marker = dir.filePath(QStringLiteral("started"));
        qputenv("ORVEX_TEST_CHILD_STEPS", ("touch:" + QDir::toNativeSeparators(marker)).toLocal8Bit());
        auto launcher = createWinInstallerLauncher([](const std::wstring &, HANDLE) { return LONG(ERROR_SUCCESS); });

        QVERIFY_THROWS_EXCEPTION(InstallerError, runTask(launcher->startDetached(file)));
        runTask(launcher->verify(file));
        // The verified file is held against writes until it has started.
        QFile writer(file);
        QVERIFY(!writer.open(QIODevice::ReadWrite));
        const QString other = copyOf(file, dir.filePath(QStringLiteral("other_update.exe")));
        QVERIFY_THROWS_EXCEPTION(InstallerError, runTask(launcher->startDetached(other)));
        QVERIFY(!QFile::exists(marker));
        runTask(launcher->startDetached(file));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        qunsetenv("ORVEX_TEST_CHILD_STEPS");

        const QString msiexec = SystemProgram::path(QStringLiteral("msiexec"));
        QVERIFY2(!msiexec.isEmpty(), "no msiexec.exe in the system folder");
        QVERIFY(msiexec.endsWith(QLatin1String("\\msiexec.exe"), Qt::CaseInsensitive));
        const QString msi = QDir::toNativeSeparators(dir.filePath(QStringLiteral("wendmark_update.msi")));
        const InstallerCommand command = InstallerCommand::forInstaller(msi, msiexec);
        QCOMPARE(command.program, msiexec);
        QCOMPARE(command.arguments, (QStringList{QStringLiteral("/i"), msi}));
        QCOMPARE(command.windowsCommandLine(), QStringLiteral("\"%1\" \"/i\" \"%2\"").arg(msiexec, msi));
    }
};

QTEST_GUILESS_MAIN(TestInstallerLauncherWin)
#include "tst_installer_launcher_win.moc"
