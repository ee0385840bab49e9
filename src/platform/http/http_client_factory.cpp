#include "platform/http/http_client_factory.h"

#include "platform/http/extra_ca_check.h"
#include "platform/logging/log_categories.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QSslCertificate>
#include <QSslSocket>
#include <QUrl>

namespace {
struct _FactoryState {
    bool installed = false;
    QList<QSslCertificate> extraCas;
    QSet<QString> extraCaHosts; // lower case
    QSslConfiguration plain;    // system CAs, looked up on demand
};

_FactoryState &state()
{
    static _FactoryState s;
    return s;
}

QSslConfiguration verifying(QSslConfiguration configuration)
{
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}
} // namespace

bool HttpClientFactory::install(const QByteArray &extraCaPem, const QStringList &extraCaHosts)
{
    auto &s = state();
    // Start from the pristine process default (a second install, as tests
    // do, must not keep the first one's extra CA).
    static const QSslConfiguration pristine = QSslConfiguration::defaultConfiguration();
    s.plain = verifying(pristine);
    s.extraCas.clear();
    s.extraCaHosts.clear();
    s.installed = true;

    bool ok = true;
    if (!extraCaPem.trimmed().isEmpty()) {
        const auto certs = QSslCertificate::fromData(extraCaPem, QSsl::Pem);
        if (certs.isEmpty()) {
            qCDebug(lcHttp) << "[http] extra CA setting holds no PEM certificate; ignored";
            ok = false;
        } else {
            s.extraCas = certs;
            for (const QString &host : extraCaHosts) {
                if (!host.trimmed().isEmpty())
                    s.extraCaHosts.insert(host.trimmed().toLower());
            }
        }
    }
    return ok;
}

QNetworkAccessManager *HttpClientFactory::createNetworkManager(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    // Redirects only to an equally safe scheme (never https -> http).
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

bool HttpClientFactory::trustsExtraCa(const QUrl &url)
{
    const auto &s = state();
    return s.installed && !s.extraCas.isEmpty() && s.extraCaHosts.contains(url.host().toLower());
}

QSslConfiguration HttpClientFactory::sslConfiguration(const QUrl &)
{
    // One configuration for every host: an explicit CA list with the extra
    // CA in it would replace the on-demand system store, and building that
    // list decodes every system CA (most of a start-up's time and a few MB).
    // The extra CA is honoured afterwards, by extraCaVouchesFor().
    const auto &s = state();
    if (!s.installed)
        return verifying(QSslConfiguration::defaultConfiguration());
    return s.plain;
}

bool HttpClientFactory::extraCaVouchesFor(const QUrl &url, const QList<QSslCertificate> &peerChain)
{
    return trustsExtraCa(url) && ExtraCaCheck::chainTrusted(state().extraCas, peerChain, url.host());
}
