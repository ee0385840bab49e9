// The floor the client's start-up time and memory are compared with: the
// smallest Qt Widgets program that shows a window with one Chinese label, as
// the client's window would (960 x 680, the system's font).
//
//   floor_window --exit-on-frame     ends once the window is on the screen
//   floor_window --figures           prints its memory 1 s after the first frame, then ends

#include "../footprint_probe.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("欢迎使用，请登录"), &window), 0, Qt::AlignCenter);
    window.resize(960, 680);

    FootprintProbe::FirstFrame frame([&args] {
        if (args.contains(QStringLiteral("--figures"))) {
            QTimer::singleShot(1000, qApp, [] {
                FootprintProbe::print("window", FootprintProbe::memory());
                QCoreApplication::quit();
            });
        } else if (args.contains(QStringLiteral("--exit-on-frame"))) {
            std::_Exit(0); // as the client program ends: no tear-down in the figure
        }
    });
    window.show();
    return app.exec();
}
