#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

class QNetworkAccessManager;
class QObject;
class QUrl;

// Process-wide HTTP set-up: the one place where every network manager of the
// process is made. Certificates are verified the normal way (system CAs),
// with no host exempted; install() can add one extra trusted CA (test and
// demo builds), trusted only for the hosts given with it: its private key
// may be public, so any other host signed by it stays untrusted. A peer that
// fails verification fails with HttpErrorKind::BadCertificate.
class HttpClientFactory {
public:
    // Call once at start-up, before any client is made. extraCaPem may be
    // empty; otherwise it must hold at least one PEM certificate (returns
    // false and trusts nothing extra when it holds none). extraCaHosts are
    // the host names (or addresses) the extra CA is trusted for, compared
    // without regard to case; the process's default TLS set-up, which
    // clients made elsewhere use, never gets the extra CA.
    static bool install(const QByteArray &extraCaPem, const QStringList &extraCaHosts);

    // A network manager with the process's TLS set-up. Every
    // QNetworkAccessManager of the process is made here.
    static QNetworkAccessManager *createNetworkManager(QObject *parent = nullptr);

    // The TLS configuration of a request to `url`: the system CAs.
    static QSslConfiguration sslConfiguration(const QUrl &url);
    // Whether a peer at `url` whose chain the system CAs refused is trusted
    // all the same: the host is one the extra CA is trusted for and the
    // chain leads to that CA (for that host, within its dates). The caller
    // then ignores the errors it was given for that peer.
    static bool extraCaVouchesFor(const QUrl &url, const QList<QSslCertificate> &peerChain);
    // Whether a request to `url` trusts the extra CA.
    static bool trustsExtraCa(const QUrl &url);
};
