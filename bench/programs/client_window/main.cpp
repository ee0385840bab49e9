// The client measured against the floor program: its own start-up, exactly
// as main() runs it, linked as the client is (nothing of the tests), with the
// steps of a user played on its screens and its figures printed on the way.
//
//   client_window --exit-on-frame          ends once the window is on the screen
//   client_window --figures [--connect EMAIL PASSWORD [--idle-seconds N] [--web]]
//
// --shared-gl-contexts starts it as it was started while the web engine was
// in the client (Qt::AA_ShareOpenGLContexts set before the application), for
// a figure of before beside the one of now.
// --figures prints the memory on the sign-in screen (1 s after it shows);
// --connect then signs in, connects, and prints the memory 3 s after
// "已连接"; --idle-seconds the CPU share used over N seconds connected;
// --web the memory before a chat page opens, while it is shown and 3 s after
// it was closed and its page helper ended. The service and the core are the
// stand-ins, found as the tests find them.

#include "../footprint_probe.h"

#include "app/orvex_app.h"
#include "pages/customer_service/customer_service_page.h"
#include "pages/home/connect_button.h"
#include "pages/home/home_page.h"
#include "pages/home/tunnel_card.h"
#include "pages/login/login_page.h"
#include "pages/main_shell.h"
#include "pages/router.h"
#include "pages/shared/auth_field.h"
#include "platform/app_info/app_info.h"
#include "platform/gui/web_view/web_view.h"
#include "widgets/app_bar.h"
#include "widgets/busy_button.h"
#include "widgets/crisp_bubble.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

constexpr int kWaitMs = 60000;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        runFor(10);
    return condition();
}

template <typename T> T *visible()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

[[noreturn]] void fail(const char *what)
{
    std::printf("failed: %s\n", what);
    std::fflush(stdout);
    std::_Exit(2);
}

QString argAfter(const QStringList &args, const QString &name, int offset = 1)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + offset < args.size() ? args.at(at + offset) : QString();
}

void signInAndConnect(const QString &email, const QString &password)
{
    LoginPage *login = visible<LoginPage>();
    if (!login)
        fail("no sign-in page");
    login->emailField()->edit()->setText(email);
    login->passwordField()->edit()->setText(password);
    login->loginButton()->click();
    HomePage *home = nullptr;
    if (!waitUntil([&] { return (home = visible<HomePage>()) && home->tunnelCard(); }))
        fail("the home tab did not come");
    // The announcement the service shows after sign-in is closed, as a user
    // closes it before using the window under it.
    QPushButton *understood = nullptr;
    const auto announcement = [&understood] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *b = qobject_cast<QPushButton *>(w);
                b && b->isVisible() && b->text() == QStringLiteral("我知道了"))
                return (understood = b) != nullptr;
        return false;
    };
    if (waitUntil(announcement, 3000))
        understood->click();
    TunnelCard *card = home->tunnelCard();
    if (!waitUntil([card] { return card->connectButton()->tappable(); }))
        fail("the connect button stayed busy");
    card->connectButton()->tap();
    if (!waitUntil([card] { return card->statusLabel()->title() == QStringLiteral("已连接"); }))
        fail("the tunnel did not connect");
}

void openAndCloseAWebPage()
{
    FootprintProbe::print("web_before", FootprintProbe::memory());
    MainShell *shell = visible<MainShell>();
    if (!shell || !shell->bubble() || !shell->bubble()->onTap)
        fail("no chat bubble");
    shell->bubble()->onTap();
    _WindowsCustomerServicePage *chat = nullptr;
    if (!waitUntil(
            [&] { return (chat = visible<_WindowsCustomerServicePage>()) && chat->webView() && !chat->loading(); }))
        fail("the chat page did not load");
    if (chat->failed())
        fail("the chat page failed");
    runFor(2000);
    const qint64 helper = WebView::helperProcessId();
    FootprintProbe::print("web_open", FootprintProbe::memory());
    FootprintProbe::print("web_helper", FootprintProbe::memory(helper));
    QPointer<_WindowsCustomerServicePage> page = chat;
    chat->appBar()->leadingButton()->click();
    if (!waitUntil([&] { return !page && WebView::helperProcessId() == 0; }))
        fail("the chat page stayed");
    if (!waitUntil([helper] { return !QFile::exists(QStringLiteral("/proc/%1").arg(helper)); }))
        fail("the page helper stayed");
    runFor(3000);
    FootprintProbe::print("web_closed", FootprintProbe::memory());
}

void play(const QStringList &args)
{
    if (!waitUntil([] { return visible<LoginPage>() != nullptr; }))
        fail("no sign-in page");
    runFor(1000);
    FootprintProbe::print("signin", FootprintProbe::memory());
    if (args.contains(QStringLiteral("--connect"))) {
        signInAndConnect(argAfter(args, QStringLiteral("--connect")), argAfter(args, QStringLiteral("--connect"), 2));
        runFor(3000);
        FootprintProbe::print("connected", FootprintProbe::memory());
        const int idle = argAfter(args, QStringLiteral("--idle-seconds")).toInt();
        if (idle > 0) {
            const double before = FootprintProbe::cpuSeconds();
            QElapsedTimer clock;
            clock.start();
            runFor(idle * 1000);
            const double used = FootprintProbe::cpuSeconds() - before;
            std::printf("idle cpu_s %.3f over_s %.1f percent %.3f\n", used, clock.elapsed() / 1000.0,
                        100.0 * used / (clock.elapsed() / 1000.0));
            std::fflush(stdout);
        }
        if (args.contains(QStringLiteral("--web")))
            openAndCloseAWebPage();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // As main(): no web engine here either.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--shared-gl-contexts") == 0)
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{message}"));
    QApplication::setApplicationName(QStringLiteral("Orvex"));
    QApplication::setApplicationVersion(AppInfo::version());
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();

    FootprintProbe::FirstFrame frame([&args] {
        if (args.contains(QStringLiteral("--exit-on-frame")))
            std::_Exit(0);
    });
    QTimer::singleShot(0, &app, [args] {
        [](QStringList args) -> QCoro::Task<void> {
            try {
                co_await startOrvex();
            } catch (const std::exception &e) {
                fail(e.what());
            }
            if (args.contains(QStringLiteral("--figures"))) {
                play(args);
                std::_Exit(0);
            }
        }(args);
    });
    return app.exec();
}
