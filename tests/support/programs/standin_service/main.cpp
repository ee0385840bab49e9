// The stand-in service as a process of its own, on the fixed ports of the
// compiled settings (settings/demo.json), so the client can be started
// against it: panel and middleware host on the port of the middleware domain,
// the two configuration mirrors on the ports of their URLs.

#include "config/build_settings.h"
#include "support/standin_service.h"
#include "support/standin_subscription.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>

namespace {

quint16 portOf(const QString &hostPort)
{
    const QUrl url(QStringLiteral("https://") + hostPort);
    return quint16(url.port(443));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BuildSettings &settings = BuildSettings::compiled();
    StandinPorts ports;
    ports.panel = portOf(settings.middlewareDomain);
    ports.mirrorA = quint16(QUrl(settings.configMirrors.value(0)).port(443));
    ports.mirrorB = quint16(QUrl(settings.configMirrors.value(1)).port(443));

    StandinService service(settings);
    QTextStream out(stdout);
    if (!service.start(ports)) {
        out << "standin_service: cannot listen on 127.0.0.1 ports " << ports.panel << ", " << ports.mirrorA
            << ", " << ports.mirrorB << Qt::endl;
        return 1;
    }
    // The subscription server and the connectivity check, on the ports of
    // the subscription domain and of the check URL.
    StandinSubscriptionServer subscription(service);
    const quint16 subscriptionPort = portOf(settings.subscribeDomain);
    const quint16 checkPort = quint16(QUrl(settings.connectivityCheckUrl).port(80));
    if (!subscription.start(subscriptionPort, checkPort)) {
        out << "standin_service: cannot listen on 127.0.0.1 ports " << subscriptionPort << ", " << checkPort
            << Qt::endl;
        return 1;
    }
    out << "standin_service ready: panel https://localhost:" << service.panelPort() << ", mirrors "
        << service.mirrorPort(0) << " and " << service.mirrorPort(1) << "; demo account "
        << StandinService::demoEmail << Qt::endl;
    return app.exec();
}
