#pragma once

// What the installed package's road tests (tst_*_road_win) share: where the
// installer puts the client, its registry entries, and how a program is run
// and waited for. These tests install into the user's own programs folder,
// Start menu and uninstall list, so they run in a Wine prefix only (the one
// scripts/test-windows makes and removes), never on a real user's Windows.

#include "platform/gui/session/session_end.h"
#include "support/wine_detect.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QTest>

#include <windows.h>

#include <atomic>
#include <thread>

namespace road {

inline const char *notOnWindowsReason()
{
    return "installs into the user's own programs folder, Start menu and uninstall list: runs in a Wine "
           "prefix of its own only (scripts/test-windows)";
}

inline QString nativeEnv(const char *name) { return QDir::fromNativeSeparators(qEnvironmentVariable(name)); }

// %LOCALAPPDATA%\Programs\Velmora, as the installer chooses it.
inline QString installFolder() { return nativeEnv("LOCALAPPDATA") + QStringLiteral("/Programs/Velmora"); }
inline QString installedClient() { return installFolder() + QStringLiteral("/orvex.exe"); }
inline QString startMenuEntry()
{
    return nativeEnv("APPDATA") + QStringLiteral("/Microsoft/Windows/Start Menu/Programs/Velmora.lnk");
}

inline const QString uninstallKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora");
inline const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString internetKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// The version the uninstall list names, empty when nothing is installed.
inline QString installedVersion()
{
    return QSettings(uninstallKey, QSettings::NativeFormat).value(QStringLiteral("DisplayVersion")).toString();
}

// Runs a program to its end (an installer in silent mode returns when done).
inline int runToEnd(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(30000))
        return -1000;
    if (!p.waitForFinished(180000)) {
        p.kill();
        return -1001;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1002;
}

// The client's session window (see SessionEndWatcher) of any process, or of `pid`.
inline HWND clientWindow(qint64 pid = 0)
{
    HWND hwnd = nullptr;
    while ((hwnd = ::FindWindowExW(nullptr, hwnd, SessionEndWatcher::windowClassName, nullptr))) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        if (pid == 0 || owner == DWORD(pid))
            return hwnd;
    }
    return nullptr;
}

// Ends a client the way a log-off does; true when it answered the query.
inline bool endSession(HWND hwnd)
{
    std::atomic<bool> answered{false};
    std::thread system([&] {
        DWORD_PTR answer = 0;
        if (::SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &answer))
            answered = answer == TRUE;
        ::SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, nullptr);
    });
    system.join();
    return answered;
}

// Runs the installed uninstaller silently and waits until it is done: it
// copies itself to the temporary folder and returns at once, and that copy
// removes the installation (the folder last but the uninstall entry).
inline void uninstall()
{
    const QString uninstaller = installFolder() + QStringLiteral("/uninstall.exe");
    QVERIFY2(QFileInfo::exists(uninstaller), "no uninstaller");
    QCOMPARE(runToEnd(uninstaller, {QStringLiteral("/S")}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(installFolder()) && installedVersion().isEmpty(), 120000);
}

} // namespace road
