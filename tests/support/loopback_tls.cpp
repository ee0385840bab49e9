/*
 * Checks once per process whether TLS between two sockets on loopback works, but actually probes
 * only under Wine. tryLoopbackTls() starts the HTTPS test server and fetches its root with a
 * client that trusts the test CA, waiting in a local event loop; loopbackTlsFailure() caches the
 * outcome.
 */
#include "support/loopback_tls.h"

#include "support/https_test_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTimer>

namespace {

// Wine is detected by a Windows kernel type together with a non-empty registry group under
// HKLM\Software\Wine; any other platform gives false.
bool underWine()
{
    // Every Wine prefix has this key; Windows has none.
    return QSysInfo::kernelType() == QLatin1String("winnt") &&
           !QSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Wine"), QSettings::NativeFormat)
                .childGroups()
                .isEmpty();
}

// Returns nullopt on success, otherwise a reason; success needs a finished reply with no error and
// a body of exactly "ok".
std::optional<QString> tryLoopbackTls()
{
    HttpsTestServer server(HttpsTestServer::Mode::Https);
    server.route(QStringLiteral("/"), [](const TestHttpRequest &) { return TestHttpReply::text("ok"); });
    if (!server.listen())
        return QStringLiteral("the loopback HTTPS server does not listen");
    QNetworkAccessManager manager;
    QNetworkRequest request(server.url());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(HttpsTestServer::caPem()));
    request.setSslConfiguration(tls);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Caps the wait at 10 s: the loop quits on whichever comes first, the finished reply or the
    // timeout.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError && reply->readAll() == "ok";
    // The error text is taken before the reply is deleted; an unfinished reply gets the timeout
    // text.
    const QString error = reply->isFinished() ? reply->errorString() : QStringLiteral("no answer in 10 s");
    delete reply;
    if (ok)
        return std::nullopt;
    return QStringLiteral("TLS on loopback does not work under Wine (its Schannel cannot serve the test "
                          "certificate: %1)")
        .arg(error);
}

} // namespace

std::optional<QString> loopbackTlsFailure()
{
    // The function-local static runs the probe once, on the first call, with thread-safe
    // initialisation; later calls return the cached value.
    static const std::optional<QString> failure = underWine() ? tryLoopbackTls() : std::nullopt;
    return failure;
}
