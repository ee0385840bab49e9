#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvex"));
    QApplication::setApplicationVersion(QStringLiteral(ORVEX_VERSION));
    QLabel window(QStringLiteral("Velmora"));
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.resize(960, 680);
    window.show();
    return app.exec();
}
