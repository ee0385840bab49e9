// Stand-in for the page helper, for the client's side of the helper
// protocol: `fake_web_helper --socket <name>`, the one-time token on
// standard input as the client gives it.
//
// Before its own connection it opens another one to the client's socket,
// which says what FAKE_WEB_HELPER_FIRST asks ("nothing": stays silent;
// "wrong token": a hello with another token; "garbage": bytes of no frame).
// Then it connects as the helper: a hello with the token, and for every
// page's "load" the "started" and "loaded" of that URL. It ends when the
// client closes its connection.

#include "platform/web_helper/web_helper_protocol.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdio>
#include <iostream>
#include <string>

using namespace WebHelperProtocol;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--socket"));
    if (at < 0 || at + 1 >= args.size())
        return 2;
    const QString name = args.at(at + 1);
    std::string token;
    std::getline(std::cin, token);
    const QByteArray first = qgetenv("FAKE_WEB_HELPER_FIRST");

    QLocalSocket intruder;
    intruder.connectToServer(name);
    if (!intruder.waitForConnected(10000)) {
        std::fputs("fake_web_helper: the first connection failed\n", stderr);
        return 3;
    }
    if (first == "wrong token")
        intruder.write(encode({Type::hello, 0, {{QStringLiteral("token"), QStringLiteral("not-the-token")}}}));
    else if (first == "garbage")
        intruder.write(QByteArray("\x00\x00\x00\x05hello", 9));
    intruder.flush();

    QLocalSocket helper;
    Reader reader;
    QObject::connect(&helper, &QLocalSocket::readyRead, &helper, [&] {
        for (const Message &m : reader.feed(helper.readAll())) {
            if (m.type != Type::load)
                continue;
            const QJsonObject url{{QStringLiteral("url"), m.text("url")}};
            helper.write(encode({Type::started, m.page, url}));
            helper.write(encode({Type::loaded, m.page, url}));
        }
    });
    QObject::connect(&helper, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);
    // The helper's own connection, queued behind the first.
    helper.connectToServer(name);
    if (!helper.waitForConnected(10000))
        return 4;
    helper.write(encode({Type::hello, 0, {{QStringLiteral("token"), QString::fromStdString(token)}}}));
    return app.exec();
}
