#include "support/e2e_client.h"

#include "app/app_controller.h"
#include "app/orvex_app.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/tunnel_card.h"
#include "pages/login/login_page.h"
#include "pages/main_shell.h"
#include "pages/profile/profile_menu.h"
#include "pages/profile/profile_page.h"
#include "pages/shared/auth_field.h"
#include "platform/async/detach.h"
#include "providers/content_providers.h"
#include "services/singbox_core.h"
#include "state/container.h"
#include "widgets/busy_button.h"
#include "widgets/frosted_nav_bar.h"
#include "widgets/notice_dialog.h"
#include "widgets/page_stack.h"
#include "widgets/snackbar.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <csignal>

using Json = nlohmann::ordered_json;

namespace {

// Runs the event loop until `done` holds or `ms` passed.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    // The condition is checked before the clock, so one that already holds returns true even with
    // ms at zero. Each qWait(20) runs the event loop, which is what lets the awaited state change
    // at all. A timeout can overshoot by up to one 20 ms wait.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

// Only warns when tasks are still running after waitMs, so a slow task is reported without failing
// the step that called this.
void E2eClient::finishDetachedTasks()
{
    // Such as the server list's cache write after a sign-in: cut off, its
    // frame would be left suspended for good (and counted a leak).
    if (!waitUntil([] { return runningDetachedTasks() == 0; }, waitMs))
        qWarning().noquote() << "E2eClient:" << runningDetachedTasks() << "detached tasks still running";
}

// The lock lives in the shared temporary folder rather than the run's own, so every run on the
// machine competes for the same file.
E2eClient::E2eClient() : m_portsLock(QDir::tempPath() + QStringLiteral("/orvex_fixed_ports.lock")) {}

E2eClient::~E2eClient()
{
    // A failed run may leave the tunnel up: let the quit sequence stop it.
    quit();
    // The client's widgets go while the application object still exists.
    delete m_app;
    m_app = nullptr;
    // Objects queued with deleteLater while the client went down are destroyed here, while the
    // application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    finishDetachedTasks();
    // The service is stopped only after the client is gone, so the client's quit sequence and its
    // last tasks still find it running.
    m_service.kill();
    // Empty when setUp never got as far as placing the core; then there is nothing to remove.
    if (!m_corePath.isEmpty())
        QFile::remove(m_corePath);
}

// Lets a step end with `return fail(...)`. Only the latest message is kept in m_error.
bool E2eClient::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool E2eClient::setUp(const QStringList &serviceArguments)
{
    // Qt's test mode gives QStandardPaths test-only locations, adding a second guard beside the
    // redirected environment below.
    QStandardPaths::setTestModeEnabled(true);
    // Another end-to-end run (of this or another checkout) holds the ports
    // until it ends; a run that died leaves a stale lock that is taken over.
    m_portsLock.setStaleLockTime(0);
    // Waits up to ten minutes (10 × 60 × 1000 ms) for another run to let go.
    if (!m_portsLock.tryLock(10 * 60 * 1000))
        return fail(QStringLiteral("the fixed ports stayed taken by another end-to-end run"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));

    // Nothing of the user's own: settings and data in the temporary folder,
    // and no keychain service, so the login is kept in memory only.
    qputenv("HOME", m_dir.path().toUtf8());
    // Each variable gets its lowercased name as a subfolder, e.g. XDG_CONFIG_HOME becomes
    // <temp>/xdg_config_home. The folder is made before the variable points at it.
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = m_dir.filePath(QString::fromLatin1(name).toLower());
        if (!QDir().mkpath(path))
            return fail(QStringLiteral("cannot make ") + path);
        qputenv(name, path.toUtf8());
    }
    // The runtime folder (the one-client lock, its socket) is the user's
    // alone, as the session's is; runs in parallel each have their own.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("xdg_runtime_dir")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A session bus address nobody listens on: the keychain is refused at
    // once (without one, finding a bus to start can take a minute).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath(QStringLiteral("no-bus")).toUtf8());

    // The recording gsettings first on PATH.
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    if (!QDir().mkpath(bin) ||
        !QFile::copy(TestProcess::programPath(QStringLiteral("fake_gsettings")), bin + QStringLiteral("/gsettings")))
        return fail(QStringLiteral("cannot place the recording gsettings"));
    // Prepended, so this copy shadows any real gsettings further along PATH.
    qputenv("PATH", bin.toUtf8() + QDir::listSeparator().toLatin1() + qgetenv("PATH"));
    // desktopSetting, setDesktopSetting and gsettingsCalls read these same two files.
    qputenv("FAKE_GSETTINGS_STORE", m_dir.filePath(QStringLiteral("gsettings.json")).toUtf8());
    qputenv("FAKE_GSETTINGS_LOG", m_dir.filePath(QStringLiteral("gsettings.log")).toUtf8());

    // The stand-in core where the client looks for its core: beside it.
    m_corePath = QCoreApplication::applicationDirPath() + QStringLiteral("/sing-box");
    // QFile::copy does not overwrite an existing file, so a core left by an earlier run is removed
    // first.
    QFile::remove(m_corePath);
    if (!QFile::copy(StandinCoreFixture::standinPath(), m_corePath))
        return fail(QStringLiteral("cannot place the stand-in core"));
    // The copy may not keep the execute bit; the client must be able to run it.
    QFile::setPermissions(m_corePath, QFile::permissions(m_corePath) | QFileDevice::ExeOwner);
    qunsetenv("STANDIN_CORE_ALLOW_REMOTE"); // loopback destinations only
    // coreRecord and coreStarts read this file.
    qputenv("STANDIN_CORE_RECORD", m_dir.filePath(QStringLiteral("core.record")).toUtf8());

    // The stand-in service on the demo settings' ports.
    if (!m_service.start(QStringLiteral("standin_service"), serviceArguments))
        return fail(m_service.errorText());
    // On a timeout, the service's output so far becomes the error text.
    if (!m_service.waitForLine(QStringLiteral("standin_service ready"), waitMs))
        return fail(m_service.output());

    m_web = std::make_unique<LoopbackEchoServer>();
    // A port of zero means the server is not listening.
    if (m_web->port() == 0)
        return fail(QStringLiteral("no loopback web server"));
    return true;
}

bool E2eClient::start()
{
    bool done = false;
    bool failed = false;
    QString error;
    m_endedAtStart = false;
    // The coroutine gets pointers as parameters, not captures: parameters are copied into the
    // coroutine frame, while a lambda's captures live in the temporary lambda object, which is
    // gone once the coroutine first suspends.
    [](OrvexApp **app, bool *done, bool *failed, QString *error) -> QCoro::Task<void> {
        try {
            *app = co_await startOrvex();
        } catch (const std::exception &e) {
            *failed = true;
            *error = QString::fromUtf8(e.what());
        }
        *done = true;
    }(&m_app, &done, &failed, &error);
    if (!waitUntil([&] { return done; }, waitMs))
        return fail(QStringLiteral("start-up did not finish"));
    if (failed)
        return fail(error);
    // Start-up finished without throwing yet produced no application; m_endedAtStart lets a test
    // tell this apart from a failure.
    if (!m_app) {
        m_endedAtStart = true;
        return fail(QStringLiteral("start-up ended the client"));
    }
    return true;
}

bool E2eClient::signIn(const QString &email, const QString &password)
{
    if (!submitSignIn(email, password))
        return false;
    HomePage *home = nullptr;
    // Waits for the home page together with its tunnel card, since the card may appear after the
    // page.
    if (!waitUntil([&] { return (home = visible<HomePage>()) != nullptr && home->tunnelCard(); }, waitMs))
        return fail(QStringLiteral("the home tab did not come"));
    return true;
}

// Returns true once the attempt ends, whether it was accepted or refused; the caller tells which
// by what follows.
bool E2eClient::submitSignIn(const QString &email, const QString &password)
{
    LoginPage *login = nullptr;
    if (!waitUntil([&] { return (login = visible<LoginPage>()) != nullptr; }, waitMs))
        return fail(QStringLiteral("no sign-in page"));
    QLineEdit *emailEdit = login->emailField() ? login->emailField()->edit() : nullptr;
    QLineEdit *passwordEdit = login->passwordField() ? login->passwordField()->edit() : nullptr;
    if (!emailEdit || !passwordEdit)
        return fail(QStringLiteral("sign-in page without its fields"));
    // Cleared first so that text left from an earlier attempt is not appended to.
    emailEdit->clear();
    passwordEdit->clear();
    QTest::keyClicks(emailEdit, email);
    QTest::keyClicks(passwordEdit, password);
    // Success replaces the sign-in page, which may then be deleted; the QPointer turns null
    // instead of dangling.
    const QPointer<LoginPage> page = login;
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    // The button turns busy on the press itself and idle once the answer is in.
    const auto ended = [&] {
        // Ended when the page is gone or hidden, or when the button is idle again and a
        // notification shows, as it does for a refused sign-in.
        return !page || !page->isVisible() || (!page->loginButton()->isBusy() && !notification().isEmpty());
    };
    if (!waitUntil(ended, waitMs))
        return fail(QStringLiteral("the sign-in attempt did not end"));
    return true;
}

bool E2eClient::dismissAnnouncement()
{
    Container &c = m_app->container();
    // Waits out loading first: only a settled value says whether a notice will show.
    if (!waitUntil([&] { return !c.read(announcementProvider).isLoading(); }, waitMs))
        return fail(QStringLiteral("the announcement did not load"));
    // Nothing to dismiss when loading failed, the value is empty or it was already dismissed.
    if (!c.read(announcementProvider).isData() || !c.read(announcementProvider).value() ||
        c.read(announcementDismissedProvider))
        return true;
    _NoticeDialog *notice = nullptr;
    if (!waitUntil([&] { return (notice = visible<_NoticeDialog>()) != nullptr; }, waitMs))
        return fail(QStringLiteral("the announcement was not shown"));
    notice->okButton()->click();
    // `||` with fail returns true when the dialog closed and otherwise records the message and
    // returns false.
    return waitUntil([] { return visible<_NoticeDialog>() == nullptr; }, waitMs) ||
           fail(QStringLiteral("the announcement stayed"));
}

bool E2eClient::signOut()
{
    if (!openTab(3))
        return false;
    ProfilePage *page = nullptr;
    if (!waitUntil([&] { return (page = visible<ProfilePage>()) != nullptr && page->body(); }, waitMs))
        return fail(QStringLiteral("no profile page"));
    QPushButton *logout = page->body()->logoutButton();
    // Scrolls the button into view; the click waits until part of it is actually shown, or it
    // could land outside the viewport.
    page->body()->scrollArea()->ensureWidgetVisible(logout);
    if (!waitUntil([&] { return !logout->visibleRegion().isEmpty(); }, waitMs))
        return fail(QStringLiteral("the sign-out button is not shown"));
    QTest::mouseClick(logout, Qt::LeftButton);
    QPushButton *confirm = nullptr;
    const auto confirmShown = [&] {
        // Scans every widget for a visible dialog named logoutDialog and takes its "confirm"
        // child; when several match, the last one found wins.
        for (QWidget *w : QApplication::allWidgets()) {
            if (w->isVisible() && w->objectName() == QLatin1String("logoutDialog"))
                confirm = w->findChild<QPushButton *>(QStringLiteral("confirm"));
        }
        return confirm != nullptr;
    };
    if (!waitUntil(confirmShown, waitMs))
        return fail(QStringLiteral("no sign-out confirmation"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    if (!waitUntil([] { return visible<LoginPage>() != nullptr; }, waitMs))
        return fail(QStringLiteral("the sign-in page did not come back"));
    return true;
}

bool E2eClient::quit()
{
    // Nothing to do when no client runs or a quit is already under way.
    if (!m_app || m_app->controller().quitting())
        return true;
    bool ended = false;
    // The quit sequence ends by calling exitProcess; replaced here, that call only sets a flag, so
    // the test process keeps running.
    m_app->controller().exitProcess = [&ended](int) { ended = true; };
    [](OrvexApp *app) -> QCoro::Task<void> {
        try {
            // An exception from the sequence is dropped; only the exitProcess call counts as the
            // end.
            co_await app->controller().quitApp();
        } catch (...) {
        }
    }(m_app);
    if (!waitUntil([&] { return ended; }, waitMs))
        return fail(QStringLiteral("the quit sequence did not end"));
    return true;
}

bool E2eClient::endBySignal(int signal)
{
    if (!m_app || m_app->controller().quitting())
        return fail(QStringLiteral("the client is not running"));
    bool ended = false;
    m_app->controller().exitProcess = [&ended](int) { ended = true; };
    // std::raise delivers the signal to this process before it returns, so the client's own
    // handler starts the shutdown.
    std::raise(signal); // the handler runs as it would for a signal from outside
    if (!waitUntil([&] { return ended; }, waitMs))
        return fail(QStringLiteral("the signal did not end the client"));
    return true;
}

QString E2eClient::desktopSetting(const QString &schemaKey) const
{
    QFile file(m_dir.filePath(QStringLiteral("gsettings.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Parsed without exceptions: an unreadable store gives a discarded value, which is not an
    // object, so the result is empty.
    const Json store = Json::parse(file.readAll().toStdString(), nullptr, false);
    const std::string key = schemaKey.toStdString();
    return store.is_object() && store.contains(key) ? QString::fromStdString(store.at(key).get<std::string>())
                                                    : QString();
}

void E2eClient::setDesktopSetting(const QString &schemaKey, const QString &value)
{
    QFile file(m_dir.filePath(QStringLiteral("gsettings.json")));
    Json store = Json::object();
    if (file.open(QIODevice::ReadOnly)) {
        // A store that does not parse as an object is replaced rather than kept, so the new key is
        // always written to an object. ordered_json keeps the keys in insertion order.
        store = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!store.is_object())
            store = Json::object();
        file.close();
    }
    store[schemaKey.toStdString()] = value.toStdString();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(store.dump(2)));
}

QList<QStringList> E2eClient::gsettingsCalls() const
{
    QList<QStringList> calls;
    QFile log(m_dir.filePath(QStringLiteral("gsettings.log")));
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    // Each non-empty line is one call as a JSON array of its arguments, e.g.
    // ["set","org.gnome.system.proxy","mode","none"] gives four strings.
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QStringList call;
        for (const auto &arg : Json::parse(line.toStdString()))
            call << QString::fromStdString(arg.get<std::string>());
        calls << call;
    }
    return calls;
}

QString E2eClient::lastProxyMode() const
{
    QString mode;
    // The last matching four-argument set wins; when the mode was never set, the result is empty.
    for (const QStringList &call : gsettingsCalls()) {
        if (call.size() == 4 && call.at(0) == QLatin1String("set") &&
            call.at(1) == QLatin1String("org.gnome.system.proxy") && call.at(2) == QLatin1String("mode"))
            mode = call.at(3);
    }
    return mode;
}

QStringList E2eClient::coreRecord() const
{
    QFile file(m_dir.filePath(QStringLiteral("core.record")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList E2eClient::coreStarts() const
{
    QStringList started;
    for (const QString &line : coreRecord()) {
        // "start " is six characters, so a line "start X" yields "X".
        if (line.startsWith(QLatin1String("start ")))
            started << line.mid(6);
    }
    return started;
}

QByteArray E2eClient::fetchThroughProxy(const QString &path, QString *error)
{
    return fetch(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_web->port()).arg(path)), true, error);
}

QByteArray E2eClient::fetchDirect(const QUrl &url, QString *error) { return fetch(url, false, error); }

// error must not be null: it is written without a check on any failure. The body is empty unless
// the request succeeded.
QByteArray E2eClient::fetch(const QUrl &url, bool throughProxy, QString *error)
{
    QNetworkAccessManager network;
    network.setProxy(throughProxy ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 10808)
                                  : QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request(url);
    request.setTransferTimeout(waitMs);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A backup for the transfer timeout: if finished never comes, the loop still quits 5000 ms
    // after waitMs.
    QTimer::singleShot(waitMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray body;
    if (!reply->isFinished())
        *error = QStringLiteral("no answer in time");
    else if (reply->error() != QNetworkReply::NoError)
        *error = reply->errorString();
    else
        body = reply->readAll();
    // Aborting stops a request still running before the manager goes out of scope.
    reply->abort();
    reply->deleteLater();
    return body;
}

// Returns false without calling fail, so m_error keeps its earlier text. The click goes to the
// centre of the widget's rectangle.
bool E2eClient::tap(QWidget *widget)
{
    const QPointer<QWidget> w = widget;
    if (!waitUntil([&] { return w && w->isVisible() && !w->rect().isEmpty(); }, waitMs))
        return false;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    return true;
}

QString E2eClient::notification()
{
    // Returns the text of the first showing snackbar found among the top-level windows, or an
    // empty string.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (Snackbar *bar = Snackbar::of(w); bar && bar->isShowing())
            return bar->currentText();
    }
    return {};
}

void E2eClient::dismissNotification()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Only bars whose close button is visible are closed; others are left as they are.
        if (Snackbar *bar = Snackbar::of(w); bar && bar->isShowing() && bar->closeButton()->isVisible())
            bar->closeButton()->click();
    }
}

// The client is started again only if it closed.
bool E2eClient::restart() { return close() && start(); }

bool E2eClient::close()
{
    if (!quit())
        return false;
    // What closing the program takes with it: the application and its window.
    QPointer<QWidget> window;
    // The window is reached through the controller, so it is taken before the application is
    // deleted.
    if (m_app && m_app->controller().window())
        window = m_app->controller().window()->window();
    // If deleting the application also takes the window, the window's QPointer turns null and
    // deleting it does nothing.
    QPointer<OrvexApp> old = m_app;
    m_app = nullptr;
    delete old.data();
    delete window.data();
    QTest::qWait(100); // what the old client left for later goes first
    finishDetachedTasks();
    return true;
}

bool E2eClient::openTab(int index)
{
    MainShell *shell = visible<MainShell>();
    // Fails when the shell has no pill at that index.
    if (!shell || !shell->navBar()->pill(index))
        return fail(QStringLiteral("no main shell with tab %1").arg(index));
    QTest::mouseClick(shell->navBar()->pill(index), Qt::LeftButton);
    // Waits for both the selected index and the tab's visibility, since either can lag behind the
    // click.
    if (!waitUntil([&] { return shell->selectedIndex() == index && shell->tab(index)->isVisible(); }, waitMs))
        return fail(QStringLiteral("tab %1 did not open").arg(index));
    return true;
}

bool E2eClient::answerFileDialog(const QString &path)
{
    QFileDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = visible<QFileDialog>()) != nullptr; }, waitMs))
        return fail(QStringLiteral("no file dialog"));
    // An empty path cancels the dialog, and returns true without waiting for it to close.
    if (path.isEmpty()) {
        dialog->reject();
        return true;
    }
    dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept(); // what its own button does
    return waitUntil([&] { return visible<QFileDialog>() == nullptr; }, waitMs) ||
           fail(QStringLiteral("the file dialog stayed"));
}

bool E2eClient::connectTunnel()
{
    HomePage *home = visible<HomePage>();
    if (!home || !home->tunnelCard())
        return fail(QStringLiteral("the home tab is not shown"));
    TunnelCard *card = home->tunnelCard();
    QTest::mouseClick(card->connectButton(), Qt::LeftButton);
    // Waits until the card's status title shows the connected text; on a timeout, the message
    // carries the title seen last.
    if (!waitUntil([card] { return card->statusLabel()->title() == QStringLiteral("已连接"); }, waitMs))
        return fail(QStringLiteral("the tunnel did not connect: ") + card->statusLabel()->title());
    return true;
}

bool E2eClient::disconnectTunnel()
{
    HomePage *home = visible<HomePage>();
    if (!home || !home->tunnelCard())
        return fail(QStringLiteral("the home tab is not shown"));
    TunnelCard *card = home->tunnelCard();
    // The same button toggles the tunnel, so it is pressed only when the card shows it connected.
    if (card->statusLabel()->title() != QStringLiteral("已连接"))
        return fail(QStringLiteral("not connected: ") + card->statusLabel()->title());
    QTest::mouseClick(card->connectButton(), Qt::LeftButton);
    if (!waitUntil([card] { return card->statusLabel()->title() == QStringLiteral("未连接"); }, waitMs))
        return fail(QStringLiteral("the tunnel did not disconnect: ") + card->statusLabel()->title());
    return true;
}

bool E2eClient::tapProfileMenu(const QString &title)
{
    if (!openTab(3))
        return false;
    ProfilePage *page = nullptr;
    if (!waitUntil([&] { return (page = visible<ProfilePage>()) != nullptr && page->body(); }, waitMs))
        return fail(QStringLiteral("no profile page"));
    // Clicks the first row whose title matches exactly, after scrolling it into view, and returns
    // without waiting for what the click opens.
    for (_MenuSection *section : page->body()->sections()) {
        for (_MenuTile *tile : section->tiles()) {
            if (tile->spec().title != title)
                continue;
            page->body()->scrollArea()->ensureWidgetVisible(tile);
            if (!waitUntil([tile] { return !tile->visibleRegion().isEmpty(); }, waitMs))
                return fail(QStringLiteral("the menu row is not shown: ") + title);
            QTest::mouseClick(tile, Qt::LeftButton);
            return true;
        }
    }
    return fail(QStringLiteral("no menu row ") + title);
}

bool E2eClient::back(QWidget *page)
{
    PageStack *stack = PageStack::of(page);
    // Pops only when the page is the top of its stack; pop's own result is returned. No failure
    // message is stored.
    return stack && stack->top() == page && stack->pop();
}

QString E2eClient::configPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(SingboxCore::configFileName);
}

QByteArray E2eClient::writtenConfig() const
{
    QFile file(configPath());
    // Empty when the file is missing or cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
