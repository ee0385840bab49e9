// How an installer is started on Windows (checked here as data: the program,
// the arguments and the quoted command line CreateProcess gets), and what the
// platform this runs on does with a downloaded installer.

#include "platform/installer/installer_command.h"
#include "platform/installer/installer_launcher.h"
#include "support/run_task.h"

#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

// Checks how InstallerCommand turns an installer path into a program, arguments and a quoted
// command line, and what InstallerLauncher does with a file on the platform the test runs on.
class TestInstallerLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void command_data()
    {
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("commandLine");
        // The same msiexec path is passed to forInstaller in command(), so the .msi rows expect it
        // back as the program.
        const QString msiexec = QStringLiteral("C:\\Windows\\System32\\msiexec.exe");
        QTest::newRow("msi through msiexec /i")
            << "C:\\Users\\li\\AppData\\Local\\Temp\\wendmark_update.msi" << msiexec
            << QStringList{"/i", "C:\\Users\\li\\AppData\\Local\\Temp\\wendmark_update.msi"}
            << "\"C:\\Windows\\System32\\msiexec.exe\" \"/i\" \"C:\\Users\\li\\AppData\\Local\\Temp\\wendmark_update.msi\"";
        // The extension check ignores case: .MSI still goes through msiexec /i.
        QTest::newRow("MSI in upper case too")
            << "C:\\T\\wendmark_update.MSI" << msiexec << QStringList{"/i", "C:\\T\\wendmark_update.MSI"}
            << "\"C:\\Windows\\System32\\msiexec.exe\" \"/i\" \"C:\\T\\wendmark_update.MSI\"";
        // An .exe is started as the program itself with no arguments; the blank in its path is why
        // the command line quotes it.
        QTest::newRow("exe as itself, no arguments") << "C:\\Users\\Li Lei\\Temp\\wendmark_update.exe"
                                                     << "C:\\Users\\Li Lei\\Temp\\wendmark_update.exe" << QStringList{}
                                                     << "\"C:\\Users\\Li Lei\\Temp\\wendmark_update.exe\"";
    }
    void command()
    {
        QFETCH(QString, installer);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, commandLine);
        const InstallerCommand c =
            InstallerCommand::forInstaller(installer, QStringLiteral("C:\\Windows\\System32\\msiexec.exe"));
        QCOMPARE(c.program, program);
        QCOMPARE(c.arguments, arguments);
        // Every part is quoted on the command line, even /i, which has no blank in it.
        QCOMPARE(c.windowsCommandLine(), commandLine);
    }

    // Each argument comes back whole when the C runtime splits the line.
    void quoting_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("blank inside") << "a b"
                                      << "\"a b\"";
        // Doubling the trailing backslash keeps it from escaping the closing quote.
        QTest::newRow("trailing backslash doubled") << "C:\\dir\\"
                                                    << "\"C:\\dir\\\\\"";
        QTest::newRow("quote escaped") << "say \"hi\""
                                       << "\"say \\\"hi\\\"\"";
        // The backslash in front of the quote is doubled, and one more escapes the quote, giving
        // three before it.
        QTest::newRow("backslashes before a quote") << "a\\\"b"
                                                    << "\"a\\\\\\\"b\"";
        // An empty argument becomes a pair of quotes so it still counts as an argument.
        QTest::newRow("empty") << ""
                               << "\"\"";
    }
    void quoting()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(quoteWindowsArgument(argument), quoted);
    }

    // Linux has no operating-system code-signature check: every file is
    // refused with its reason and nothing is started.
    void thisPlatform()
    {
        const QString key = InstallerLauncher::downloadKey();
        // On Windows only the download key is checked; the launch path is not exercised here.
        if (QSysInfo::kernelType() == QLatin1String("winnt")) {
            QCOMPARE(key, QStringLiteral("windows"));
            return;
        }
        QCOMPARE(key, QStringLiteral("linux"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("wendmark_update.exe"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The two bytes are the start of an executable header, enough to give verify() a file that
        // exists.
        f.write("MZ");
        f.close();
        auto launcher = InstallerLauncher::createSystem();
        try {
            // verify() has to throw here; reaching the next line fails the test.
            runTask(launcher->verify(file));
            QFAIL("verified on Linux");
        } catch (const InstallerError &e) {
            // The refusal message has to name Linux as its reason.
            QVERIFY2(e.message().contains(QStringLiteral("Linux")), qPrintable(e.message()));
        }
        // Starting the file is refused too, with the same exception type.
        QVERIFY_THROWS_EXCEPTION(InstallerError, runTask(launcher->startDetached(file)));
    }
};

QTEST_GUILESS_MAIN(TestInstallerLauncher)
#include "tst_installer_launcher.moc"
