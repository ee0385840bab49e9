#include "app/orvex_app.h"
#include "config/build_settings.h"
#include "platform/http/http_client_factory.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QTimer>

int main(int argc, char **argv)
{
    // 1. Every HTTP client of the process is made with this set-up.
    HttpClientFactory::install(BuildSettings::compiled().extraCaPem);

    // 2. The UI toolkit.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvex"));
    QApplication::setApplicationVersion(QStringLiteral(ORVEX_VERSION));
    // Hiding the window keeps the program in the tray; it ends only by quitting.
    QApplication::setQuitOnLastWindowClosed(false);

    QTimer::singleShot(0, &app, [] {
        [] () -> QCoro::Task<void> {
            try {
                co_await startOrvex();
            } catch (const std::exception &e) {
                qCritical().noquote() << "start-up failed:" << e.what();
                QCoreApplication::exit(1);
            }
        }();
    });
    return app.exec();
}
