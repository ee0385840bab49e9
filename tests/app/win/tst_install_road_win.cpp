// The installer a Windows user runs (scripts/package-windows makes it, and
// scripts/test-windows hands it over as ORVEX_SETUP_EXE): a silent per-user
// install into the user's programs folder with a Start-menu entry and an
// uninstall entry; the installed orvex.exe starts from there with nothing of
// the build on its path and reaches its sign-in screen; the uninstaller
// leaves nothing of the installation, and takes the client's Run value and
// Internet-settings values with it only where they point at it.

#include "app/win/road_win.h"
#include "support/test_process.h"

#include <QDirIterator>
#include <QSettings>
#include <QTest>

#include <shellapi.h>

#include <string>

namespace {

// What the client sets: its HTTP proxy and its PAC address.
const QString kOurProxy = QStringLiteral("127.0.0.1:10808");
const QString kOurPac = QStringLiteral("http://127.0.0.1:17890/proxy.pac");

// The environment of a user's session: the system's folders on the path and
// nothing of the build (no Qt, no MinGW runtime, no plugin folder), so every
// DLL and plugin comes from the installed folder.
QProcessEnvironment userSession()
{
    const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char *name :
         {"SystemRoot", "windir", "SystemDrive", "TEMP", "TMP", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "HOMEDRIVE",
          "HOMEPATH", "USERNAME", "ProgramData", "COMPUTERNAME", "WINEPREFIX", "WINEDEBUG"}) {
        const QString value = mine.value(QLatin1String(name));
        if (!value.isEmpty())
            env.insert(QLatin1String(name), value);
    }
    const QString system = mine.value(QStringLiteral("SystemRoot"), QStringLiteral("C:\\windows"));
    env.insert(QStringLiteral("PATH"), system + QStringLiteral("\\system32;") + system);
    // Only what makes the run visible to the test: Qt's messages on stderr,
    // and the client's screen changes among them.
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvex.ui.debug=true"));
    return env;
}

// A string of the program's version information (its Chinese block).
QString versionString(const QByteArray &info, const wchar_t *name)
{
    const std::wstring key = std::wstring(L"\\StringFileInfo\\080404B0\\") + name;
    void *value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.constData(), key.c_str(), &value, &length) || !value)
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t *>(value)).left(int(length)).remove(QChar(0));
}

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestInstallRoadWin : public QObject {
    Q_OBJECT

    QString m_setup;

private Q_SLOTS:
    void initTestCase()
    {
        if (!runningUnderWine())
            QSKIP(road::notOnWindowsReason());
        m_setup = qEnvironmentVariable("ORVEX_SETUP_EXE");
        QVERIFY2(
            QFileInfo(m_setup).isFile(),
            qPrintable(
                QStringLiteral("no installer at ORVEX_SETUP_EXE=%1 (scripts/package-windows makes it)").arg(m_setup)));
        QVERIFY2(!QFileInfo::exists(road::installFolder()), "the prefix already has an installation");
    }

    void cleanup()
    {
        // A failed row leaves no installation to the next one.
        if (QFileInfo::exists(road::installFolder() + QStringLiteral("/uninstall.exe")))
            road::uninstall();
    }

    // The client's values point at the installation (removed with it) or are
    // the user's own (kept).
    void installStartUninstall_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("values of the installed client") << true;
        QTest::newRow("values of the user's own") << false;
    }
    void installStartUninstall()
    {
        QFETCH(bool, ours);
        QString output;
        QCOMPARE(road::runToEnd(m_setup, {QStringLiteral("/S")}, &output), 0);

        // Where a per-user install goes, with what it needs and its entries.
        const QString folder = road::installFolder();
        const QStringList files = filesUnder(folder);
        for (const QString &needed :
             {QStringLiteral("orvex.exe"), QStringLiteral("uninstall.exe"), QStringLiteral("qt.conf"),
              QStringLiteral("Qt6Core.dll"), QStringLiteral("platforms/qwindows.dll"),
              QStringLiteral("tls/qschannelbackend.dll"), QStringLiteral("translations/qtbase_zh_CN.qm")})
            QVERIFY2(files.contains(needed), qPrintable(needed + QStringLiteral(" not installed: ") + files.join(' ')));
        QVERIFY2(files.contains(QStringLiteral("sing-box.exe")) ||
                     files.contains(QStringLiteral("sing-box-missing.txt")),
                 "neither the core nor the note that it is missing");
        QVERIFY(QFileInfo::exists(road::startMenuEntry()));
        QVERIFY(!road::installedVersion().isEmpty());
        const QSettings entry(road::uninstallKey, QSettings::NativeFormat);
        QCOMPARE(QDir::fromNativeSeparators(entry.value(QStringLiteral("InstallLocation")).toString()), folder);
        QVERIFY(entry.value(QStringLiteral("QuietUninstallString")).toString().endsWith(QLatin1String(" /S")));

        // The program carries its icon, version information and manifest.
        const std::wstring exe = QDir::toNativeSeparators(road::installedClient()).toStdWString();
        QVERIFY(::ExtractIconExW(exe.c_str(), -1, nullptr, nullptr, 0) >= 1);
        QByteArray info(int(::GetFileVersionInfoSizeW(exe.c_str(), nullptr)), '\0');
        QVERIFY(!info.isEmpty() && ::GetFileVersionInfoW(exe.c_str(), 0, DWORD(info.size()), info.data()));
        QCOMPARE(versionString(info, L"ProductName"), QStringLiteral("Velmora"));
        QCOMPARE(versionString(info, L"OriginalFilename"), QStringLiteral("orvex.exe"));
        QCOMPARE(versionString(info, L"ProductVersion"), road::installedVersion());
        {
            const HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            QVERIFY(image);
            const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
            const QByteArray manifest =
                found ? QByteArray(static_cast<const char *>(::LockResource(::LoadResource(image, found))),
                                   int(::SizeofResource(image, found)))
                      : QByteArray();
            ::FreeLibrary(image);
            for (const char *needed :
                 {"PerMonitorV2", "<activeCodePage", ">UTF-8<", "asInvoker", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
                QVERIFY2(manifest.contains(needed), needed);
        }

        // The installed client starts as a user would start it.
        {
            TestProcess client;
            client.setEnvironment(userSession());
            QVERIFY2(client.start(road::installedClient(), {}, 30000), qPrintable(client.errorText()));
            QVERIFY2(client.waitForLine(QStringLiteral("[ui] screen: login"), 120000), qPrintable(client.output()));
            const HWND hwnd = road::clientWindow(client.processId());
            QVERIFY2(hwnd, "the installed client has no session window");
            QVERIFY(road::endSession(hwnd));
            QVERIFY2(client.waitForExit(60000), qPrintable(client.output()));
            QCOMPARE(client.exitCode(), 0);
        }

        // What a connected client with start at log-on leaves behind, or the
        // user's own settings.
        const QString quoted = QLatin1Char('"') + QDir::toNativeSeparators(road::installedClient()) + QLatin1Char('"');
        const QString run = ours ? quoted : QStringLiteral("\"C:\\Tools\\Orvex\\orvex.exe\"");
        const QString server = ours ? kOurProxy : QStringLiteral("proxy.example.com:8080");
        const QString pac = ours ? kOurPac : QStringLiteral("http://pac.example.com/proxy.pac");
        {
            QSettings runKey(road::runKey, QSettings::NativeFormat);
            runKey.setValue(QStringLiteral("Orvex"), run);
            QSettings internet(road::internetKey, QSettings::NativeFormat);
            internet.setValue(QStringLiteral("ProxyEnable"), 1);
            internet.setValue(QStringLiteral("ProxyServer"), server);
            internet.setValue(QStringLiteral("AutoConfigURL"), pac);
        }

        road::uninstall();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(road::startMenuEntry()));
        QVERIFY(!QSettings(road::uninstallKey, QSettings::NativeFormat).contains(QStringLiteral("DisplayName")));

        QSettings runKey(road::runKey, QSettings::NativeFormat);
        QSettings internet(road::internetKey, QSettings::NativeFormat);
        if (ours) {
            QVERIFY(!runKey.contains(QStringLiteral("Orvex")));
            QCOMPARE(internet.value(QStringLiteral("ProxyEnable")).toInt(), 0);
            QVERIFY(!internet.contains(QStringLiteral("ProxyServer")));
            QVERIFY(!internet.contains(QStringLiteral("AutoConfigURL")));
        } else {
            QCOMPARE(runKey.value(QStringLiteral("Orvex")).toString(), run);
            QCOMPARE(internet.value(QStringLiteral("ProxyEnable")).toInt(), 1);
            QCOMPARE(internet.value(QStringLiteral("ProxyServer")).toString(), server);
            QCOMPARE(internet.value(QStringLiteral("AutoConfigURL")).toString(), pac);
            runKey.remove(QStringLiteral("Orvex"));
            internet.setValue(QStringLiteral("ProxyEnable"), 0);
            internet.remove(QStringLiteral("ProxyServer"));
            internet.remove(QStringLiteral("AutoConfigURL"));
        }
    }
};

QTEST_GUILESS_MAIN(TestInstallRoadWin)
#include "tst_install_road_win.moc"
