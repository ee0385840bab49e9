#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

class QNetworkAccessManager;
class QObject;

// Process-wide HTTP set-up: the one place where every network manager of the
// process is made. Certificates are verified the normal way (system CAs),
// with no host exempted; install() can add one extra trusted CA (test and
// demo builds). A peer that fails verification fails with
// HttpErrorKind::BadCertificate.
class HttpClientFactory
{
public:
    // Call once at start-up, before any client is made. extraCaPem may be
    // empty; otherwise it must hold at least one PEM certificate (returns
    // false and trusts nothing extra when it holds none). Also makes the
    // result the default QSslConfiguration of the process.
    static bool install(const QByteArray& extraCaPem);

    // A network manager with the process's TLS set-up. Every
    // QNetworkAccessManager of the process is made here.
    static QNetworkAccessManager* createNetworkManager(QObject* parent = nullptr);

    // The TLS configuration every request uses (system CAs + the extra CA).
    static QSslConfiguration sslConfiguration();
    static QList<QSslCertificate> extraCaCertificates();
};
