#pragma once

#include "support/standin_core_fixture.h"
#include "support/test_process.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class OrvexApp;

// The client as a user meets it, for the end-to-end tests: a temporary home
// (settings, documents, runtime folder, no keychain), a recording gsettings first on PATH,
// the stand-in core beside the test executables (where the client looks for
// its core) and the stand-in service program on the demo settings' ports.
// The client itself runs in the test's process, started through its real
// start-up. Fixed ports: ctest runs these tests one at a time, and a lock
// file in the temporary folder keeps two checkouts' runs apart too.
//
//   E2eClient e2e;
//   QVERIFY2(e2e.setUp(), qPrintable(e2e.error()));
//   QVERIFY2(e2e.start(), qPrintable(e2e.error()));
//   QVERIFY2(e2e.signIn(), qPrintable(e2e.error()));
class E2eClient {
public:
    static constexpr int waitMs = 30000;

    E2eClient();
    ~E2eClient(); // runs the quit sequence when the client still runs, stops the stand-ins

    // Everything before the client: the environment and the stand-ins (the
    // stand-in service program started with `serviceArguments`).
    bool setUp(const QStringList &serviceArguments = {});
    // Starts the client as main() does and waits until start-up finished.
    // False, with endedAtStart(), when start-up ended the client itself (as
    // a second start does while another client runs over the same home).
    bool start();
    bool endedAtStart() const { return m_endedAtStart; }
    // Types the demo account into the sign-in page and waits for the home tab.
    bool signIn(const QString &email = QStringLiteral("demo@orvex.test"),
                const QString &password = QStringLiteral("orvex-demo-2026"));
    // Types `email` and `password` into the sign-in page and presses its
    // button, then waits until the attempt ended: the sign-in page left, or
    // its button idle again with a notification shown (a refused sign-in).
    bool submitSignIn(const QString &email, const QString &password);
    // Puts away the panel's announcement as a user does (its button), when
    // it greets this sign-in; true when none comes.
    bool dismissAnnouncement();
    // Signs out from the "我的" tab as a user does (the button, then the
    // confirmation) and waits for the sign-in page.
    bool signOut();
    // Runs the client's quit sequence (exit code recorded, the process lives on).
    bool quit();
    // Quits, drops that client (and its window) and starts a new one over the
    // same home, as a user who closes and reopens it: settings and files stay,
    // the login does not (without a keychain it lives in memory only).
    bool restart();
    // Quits and drops the client and its window for good, so what it writes
    // as it goes (settings flushed when their store is destroyed) is on disk.
    bool close();
    // Sends this process `signal` (SIGTERM, ...) as the operating system
    // does at a log-out, and waits until the client's quit sequence ended the
    // client (exit code recorded, the process lives on).
    bool endBySignal(int signal);
    // Taps tab `index` of the main shell's navigation bar (0 home, 1 rules,
    // 2 store, 3 me) and waits until that tab is shown.
    bool openTab(int index);
    // Answers the file dialog the client opened with `path`, as if typed in
    // and confirmed; an empty path cancels it.
    bool answerFileDialog(const QString &path);
    QString error() const { return m_error; }

    OrvexApp *app() const { return m_app; }
    QTemporaryDir &dir() { return m_dir; }
    TestProcess &service() { return m_service; }
    LoopbackEchoServer &web() { return *m_web; }

    // Every gsettings call so far, one argument list each.
    QList<QStringList> gsettingsCalls() const;
    // The last value the system proxy's mode was set to ("" when never).
    QString lastProxyMode() const;
    // A value of the recording gsettings now, as it prints it ("'none'"), by
    // "<schema> <key>" ("org.gnome.system.proxy mode"); empty when never set.
    QString desktopSetting(const QString &schemaKey) const;
    // Sets one, as another program (or an earlier run) would have.
    void setDesktopSetting(const QString &schemaKey, const QString &value);
    // "start <pid>" / "exit <pid> ..." lines the stand-in core wrote.
    QStringList coreRecord() const;
    // The pids of the cores started so far.
    QStringList coreStarts() const;
    // Fetches `path` from the loopback echo server through the local HTTP proxy.
    QByteArray fetchThroughProxy(const QString &path, QString *error);
    // Fetches `url` (a stand-in's address on loopback) without any proxy.
    QByteArray fetchDirect(const QUrl &url, QString *error);
    // Presses the home tab's connect button and waits for "已连接".
    bool connectTunnel();
    // Presses it again while connected and waits for "未连接".
    bool disconnectTunnel();
    // Opens the "我的" tab and taps its menu row `title` ("我的订单", ...).
    bool tapProfileMenu(const QString &title);
    // Leaves `page` as its back arrow does: pops it off its page stack.
    static bool back(QWidget *page);
    // Taps `widget` at its centre once it is shown and laid out (a sheet or
    // dialog that just opened gets its geometry on a later turn).
    static bool tap(QWidget *widget);
    // The text of the notification shown at the bottom of the window ("" when none).
    static QString notification();
    // Closes the notification shown (its close button, or it ends by itself).
    static void dismissNotification();
    // The core's configuration file as the client last wrote it, and its path.
    QByteArray writtenConfig() const;
    static QString configPath();
    // The folder under the home holding the fixture's own programs (the
    // recording gsettings), first on PATH: none of it is the client's output.
    QString programsDir() const { return m_dir.filePath(QStringLiteral("bin")); }

    // The first visible widget of type T, or null.
    template <typename T> static T *visible()
    {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                return t;
        }
        return nullptr;
    }

private:
    // Lets the tasks the dropped client left running end (bounded).
    void finishDetachedTasks();
    bool fail(const QString &text);
    QByteArray fetch(const QUrl &url, bool throughProxy, QString *error);

    QLockFile m_portsLock;
    QTemporaryDir m_dir;
    QString m_corePath;
    TestProcess m_service;
    std::unique_ptr<LoopbackEchoServer> m_web;
    OrvexApp *m_app = nullptr;
    bool m_endedAtStart = false;
    QString m_error;
};
