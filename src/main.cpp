#include "app/orvex_app.h"
#include "platform/app_info/app_info.h"
#include "platform/errors/exception_text.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QTimer>

int main(int argc, char **argv)
{
    // No web engine here: payment and chat pages run in the page helper
    // (orvex_web), so this process never makes an OpenGL context.
    // The process-wide HTTP set-up is installed by start-up once the window
    // has its first frame (see startOrvex); no HTTP client exists before it,
    // and Qt's TLS backend needs the application object first.
    QApplication app(argc, argv);
    // Diagnostics are the bare lines with their bracketed prefix ("[tunnel] ...");
    // the modules' logging categories only switch them (QT_LOGGING_RULES).
    qSetMessagePattern(QStringLiteral("%{message}"));
    QApplication::setApplicationName(QStringLiteral("Orvex"));
    QApplication::setApplicationVersion(AppInfo::version());
    // Hiding the window keeps the program in the tray; it ends only by quitting.
    QApplication::setQuitOnLastWindowClosed(false);

    QTimer::singleShot(0, &app, [] {
        []() -> QCoro::Task<void> {
            try {
                co_await startOrvex();
            } catch (const std::exception &e) {
                qCritical().noquote() << "start-up failed:" << exceptionText(e);
                QCoreApplication::exit(1);
            }
        }();
    });
    return app.exec();
}
