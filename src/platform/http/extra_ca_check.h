#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// Whether a server's certificate chain leads to one of a few given CAs, for
// the host it was served for: the chain is built from the peer's own
// certificates up to one of `trusted`, every certificate must be within its
// validity dates, the leaf must name `host` (a DNS name or an IP address) and
// be fit for a TLS server. Used to trust an extra CA for its hosts without
// handing Qt an explicit CA list, which would make it decode the whole
// system store first.
class ExtraCaCheck {
public:
    static bool chainTrusted(const QList<QSslCertificate> &trusted, const QList<QSslCertificate> &peerChain,
                             const QString &host);
};
