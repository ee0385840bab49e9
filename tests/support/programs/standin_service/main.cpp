// The stand-in service as a process of its own, so the client can be started
// against it. By default it listens on the fixed ports of the compiled
// settings (settings/demo.json): panel and middleware host on the port of the
// middleware domain, the two configuration mirrors on the ports of their
// URLs, the subscription server on the port of the subscription domain, and
// one plain HTTP server on the port of the connectivity check URL for the
// check, the IP echo, the rule-set mirrors, the PAC list and the chat page.
//
// Roles given the same port (a settings file where one host serves several)
// share that port's server. Each port can be given instead (0: one the
// system picks), which is how tests run it beside anything else:
//   standin_service [--panel-port N] [--mirror-a-port N] [--mirror-b-port N]
//                   [--subscription-port N] [--public-port N] [--any-ports]
//                   [--latest-version V [--force-update]] [--nodes N]
// The ready line names the ports it listens on. --latest-version makes the
// remote configuration offer version V (forced with --force-update). --nodes
// makes the demo account's subscription N nodes on 127.0.0.1 at the
// program's own ports in turn (a long list for load runs) instead of the
// demo list.

#include "config/build_settings.h"
#include "support/standin_public.h"
#include "support/standin_service.h"
#include "support/standin_subscription.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>

#include <optional>

namespace {

quint16 portOf(const QString &hostPort)
{
    const QUrl url(QStringLiteral("https://") + hostPort);
    return quint16(url.port(443));
}

std::optional<quint16> portOption(const QCommandLineParser &parser, const QString &name, quint16 fallback)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const uint value = parser.value(name).toUInt(&ok);
    if (!ok || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const BuildSettings &settings = BuildSettings::compiled();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The stand-in service on loopback."));
    parser.addHelpOption();
    const QStringList names = {QStringLiteral("panel-port"), QStringLiteral("mirror-a-port"),
                               QStringLiteral("mirror-b-port"), QStringLiteral("subscription-port"),
                               QStringLiteral("public-port")};
    for (const QString &name : names)
        parser.addOption({name, QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("port")});
    parser.addOption({QStringLiteral("any-ports"), QStringLiteral("Every port chosen by the system.")});
    parser.addOption({QStringLiteral("latest-version"), QStringLiteral("The version the configuration offers."),
                      QStringLiteral("version")});
    parser.addOption({QStringLiteral("force-update"), QStringLiteral("The offered update is forced.")});
    parser.addOption({QStringLiteral("nodes"), QStringLiteral("The demo subscription holds this many loopback nodes."),
                      QStringLiteral("count")});
    parser.process(app);

    const bool any = parser.isSet(QStringLiteral("any-ports"));
    auto option = [&](const QString &name, quint16 demoPort) {
        return portOption(parser, name, any ? quint16(0) : demoPort);
    };
    const auto panelPort = option(names.at(0), portOf(settings.middlewareDomain));
    const auto mirrorAPort = option(names.at(1), quint16(QUrl(settings.configMirrors.value(0)).port(443)));
    const auto mirrorBPort = option(names.at(2), quint16(QUrl(settings.configMirrors.value(1)).port(443)));
    const auto subscriptionPort = option(names.at(3), portOf(settings.subscribeDomain));
    const auto publicPort = option(names.at(4), quint16(QUrl(settings.connectivityCheckUrl).port(80)));
    if (!panelPort || !mirrorAPort || !mirrorBPort || !subscriptionPort || !publicPort) {
        out << "standin_service: a port must be a number from 0 to 65535" << Qt::endl;
        return 2;
    }
    int nodes = 0;
    if (parser.isSet(QStringLiteral("nodes"))) {
        bool ok = false;
        nodes = parser.value(QStringLiteral("nodes")).toInt(&ok);
        if (!ok || nodes < 1 || nodes > 100000) {
            out << "standin_service: --nodes must be a number from 1 to 100000" << Qt::endl;
            return 2;
        }
    }

    StandinPorts ports;
    ports.panel = *panelPort;
    ports.mirrorA = *mirrorAPort;
    ports.mirrorB = *mirrorBPort;
    StandinService service(settings);
    if (!service.start(ports)) {
        out << "standin_service: cannot listen on 127.0.0.1 ports " << ports.panel << ", " << ports.mirrorA << ", "
            << ports.mirrorB << Qt::endl;
        return 1;
    }
    if (parser.isSet(QStringLiteral("latest-version")))
        service.setAppUpdate(parser.value(QStringLiteral("latest-version")),
                             parser.isSet(QStringLiteral("force-update")),
                             QStringLiteral("修复了若干问题，连接更稳定。"));
    // The connectivity check's server also carries the other public routes.
    StandinPublicRoutes publicRoutes(settings);
    StandinSubscriptionServer subscription(service);
    subscription.setCheckRoutes([&publicRoutes](const StandinRequest &r) { return publicRoutes.route(r); });
    if (!subscription.start(*subscriptionPort, *publicPort)) {
        out << "standin_service: cannot listen on 127.0.0.1 ports " << *subscriptionPort << ", " << *publicPort
            << Qt::endl;
        return 1;
    }
    if (nodes > 0) {
        const QList<quint16> own = {service.panelPort(), service.mirrorPort(0), service.mirrorPort(1),
                                    subscription.port(), quint16(QUrl(subscription.checkUrl()).port())};
        for (const StandinAccount &account : service.accounts()) {
            if (account.email == StandinService::demoEmail)
                subscription.setSubscription(account.gaToken,
                                             StandinSubscriptionServer::loopbackSubscription(nodes, own));
        }
    }
    const QString checkPort =
        QUrl(subscription.checkUrl()).port() > 0 ? QString::number(QUrl(subscription.checkUrl()).port()) : QString();
    out << "standin_service ready: panel " << service.panelPort() << ", mirrors " << service.mirrorPort(0) << " "
        << service.mirrorPort(1) << ", subscription " << subscription.port() << ", public " << checkPort
        << "; demo account " << StandinService::demoEmail << Qt::endl;
    return app.exec();
}
