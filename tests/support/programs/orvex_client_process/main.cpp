// The client as a process of its own, for the end-to-end tests of how it
// ends: the real start-up (as main() runs it) in a process the test can kill
// or signal. The test prepares the environment with E2eClient::setUp (home,
// recording gsettings, the stand-in core beside the test programs, the
// stand-in service) and this program inherits it. Each argument is one step,
// run in order, announced on standard output when done:
//   start     the client's start-up until the sign-in page shows   "started"
//             (or until start-up ends the client by itself, as a
//             second start over the same home does: "ended", and
//             the process exits with start-up's code)
//   connect   sign in and connect until "已连接"                    "connected"
//   setting   wait until a desktop proxy setting is being changed
//             since the last connect began (the recording gsettings'
//             log holds a "set" call)                                "setting"
//   hide      the window put away, as its close button does        "hidden"
//             (then "window shown" each time it is shown again)
//   quit      the quit sequence, as the tray's "退出" starts it      "quitting"
//   web       a web view whose page helper is up and answering   "web <helper pid>"
// The client then runs until it is ended from outside (or by its quit).

#include "app/app_controller.h"
#include "app/orvex_app.h"
#include "pages/login/login_page.h"
#include "platform/async/detach.h"
#include "platform/gui/web_view/web_view.h"
#include "platform/logging/log_categories.h"
#include "support/e2e_client.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

void announce(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// The calls the recording gsettings logged so far, one JSON array a line.
QList<QByteArray> gsettingsCalls()
{
    QFile log(qEnvironmentVariable("FAKE_GSETTINGS_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return log.readAll().split('\n');
}

// Announces every showing of the window it watches.
class WindowShownWatch : public QObject {
public:
    explicit WindowShownWatch(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            announce("window shown");
        return false;
    }
};

void fail(const QString &text)
{
    std::fprintf(stderr, "orvex_client_process: %s\n", qPrintable(text));
    QCoreApplication::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // As the client's own main(): its settings' name, bare diagnostics, and
    // a hidden window keeps it running.
    qSetMessagePattern(QStringLiteral("%{message}"));
    QApplication::setApplicationName(QStringLiteral("Orvex"));
    QApplication::setQuitOnLastWindowClosed(false);

    E2eClient client;
    // The steps run inside the event loop, so that the quit sequence's exit
    // ends it as it ends the client's own.
    QTimer::singleShot(0, &app, [&client, steps = app.arguments().mid(1)] {
        qsizetype callsBeforeConnect = 0;
        for (const QString &step : steps) {
            if (step == QLatin1String("start")) {
                if (!client.start() && client.endedAtStart()) {
                    announce("ended");
                    return; // start-up's own exit ends the event loop
                }
                if (!client.app())
                    return fail(client.error());
                if (!QTest::qWaitFor([] { return E2eClient::visible<LoginPage>() != nullptr; }, E2eClient::waitMs))
                    return fail(QStringLiteral("no sign-in page"));
                announce("started");
            } else if (step == QLatin1String("connect")) {
                callsBeforeConnect = gsettingsCalls().size();
                if (!client.signIn() || !client.connectTunnel())
                    return fail(client.error());
                announce("connected");
            } else if (step == QLatin1String("setting")) {
                const auto setting = [callsBeforeConnect] {
                    const QList<QByteArray> calls = gsettingsCalls().mid(callsBeforeConnect);
                    return std::any_of(calls.cbegin(), calls.cend(),
                                       [](const QByteArray &call) { return call.startsWith("[\"set\""); });
                };
                if (!QTest::qWaitFor(setting, E2eClient::waitMs))
                    return fail(QStringLiteral("the desktop's proxy was never set"));
                announce("setting");
            } else if (step == QLatin1String("hide")) {
                QWidget *window = client.app()->controller().window()->window();
                window->hide();
                new WindowShownWatch(window);
                announce("hidden");
            } else if (step == QLatin1String("quit")) {
                // Not awaited here: it ends the process once done.
                detachTask(client.app()->controller().quitApp(), lcTunnel(), QStringLiteral("[tunnel] quit"));
                announce("quitting");
            } else if (step == QLatin1String("web")) {
                QString why;
                WebView *view = WebView::create({}, nullptr, &why);
                if (!view)
                    return fail(why);
                view->resize(320, 240);
                view->show();
                // A port nobody listens on: the helper's answer (a failed
                // load) shows it is up and connected.
                bool answered = false;
                QObject::connect(view, &WebView::loadFailed, view, [&answered] { answered = true; });
                view->load(QUrl(QStringLiteral("http://127.0.0.1:9/")));
                if (!QTest::qWaitFor([&answered] { return answered; }, E2eClient::waitMs) ||
                    !WebView::helperProcessId())
                    return fail(QStringLiteral("the page helper did not answer"));
                announce(QByteArray("web " + QByteArray::number(WebView::helperProcessId())).constData());
            } else {
                return fail(QStringLiteral("unknown step ") + step);
            }
        }
    });
    return app.exec();
}
