#include "platform/http/http_client_factory.h"

#include "platform/logging/log_categories.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslSocket>

namespace {
struct _FactoryState
{
    bool installed = false;
    QList<QSslCertificate> extraCas;
    QSslConfiguration configuration;
};

_FactoryState& state()
{
    static _FactoryState s;
    return s;
}
} // namespace

bool HttpClientFactory::install(const QByteArray& extraCaPem)
{
    auto& s = state();
    // Start from the pristine process default (a second install, as tests
    // do, must not keep the first one's extra CA).
    static const QSslConfiguration pristine = QSslConfiguration::defaultConfiguration();
    s.configuration = pristine;
    s.extraCas.clear();
    s.installed = true;

    bool ok = true;
    if (!extraCaPem.trimmed().isEmpty()) {
        const auto certs = QSslCertificate::fromData(extraCaPem, QSsl::Pem);
        if (certs.isEmpty()) {
            qCDebug(lcHttp) << "[http] extra CA setting holds no PEM certificate; ignored";
            ok = false;
        } else {
            s.extraCas = certs;
            // An explicit list replaces the on-demand system store, so the
            // system CAs go in first: the extra CA is added, never instead.
            auto cas = QSslConfiguration::systemCaCertificates();
            cas.append(certs);
            s.configuration.setCaCertificates(cas);
        }
    }
    s.configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QSslConfiguration::setDefaultConfiguration(s.configuration);
    return ok;
}

QNetworkAccessManager* HttpClientFactory::createNetworkManager(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    // Redirects only to an equally safe scheme (never https -> http).
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

QSslConfiguration HttpClientFactory::sslConfiguration()
{
    auto& s = state();
    if (!s.installed) {
        auto conf = QSslConfiguration::defaultConfiguration();
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        return conf;
    }
    return s.configuration;
}

QList<QSslCertificate> HttpClientFactory::extraCaCertificates()
{
    return state().extraCas;
}
