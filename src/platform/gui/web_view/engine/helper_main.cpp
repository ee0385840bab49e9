// orvex_web: the client's web pages (payment, customer chat) in a process of
// their own, so the client itself never loads the web engine nor makes an
// OpenGL context. The client starts it when a page opens, with the name of
// its local socket as argument and a one-time token on standard input; it
// ends with the client's last page, when the connection goes, or with the
// client itself (the client's child-process guard).

#include "platform/gui/web_view/engine/helper_session.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    // The engine needs shared contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{message}"));
    QApplication::setApplicationName(QStringLiteral("Orvex"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--socket"));
    if (at < 0 || at + 1 >= args.size()) {
        std::fputs("orvex_web is started by the client\n", stderr);
        return 2;
    }
    std::string token;
    std::getline(std::cin, token);

    HelperSession session(args.at(at + 1), QString::fromStdString(token));
    session.start();
    return app.exec();
}
