/*
 * Checks a peer's certificate chain against an explicit set of trusted CAs only, using OpenSSL and
 * not the system store. Every certificate is converted through DER, and a failure at any step,
 * whether conversion, allocation or parameter setting, makes the answer false. The leaf must be
 * valid for TLS server use and must match the host, which may be a name or an IP address.
 */
#include "platform/http/extra_ca_check.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {
struct _X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct _StoreFree {
    void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct _CtxFree {
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
struct _StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using _X509Ptr = std::unique_ptr<X509, _X509Free>;

// Through DER, so that the check does not depend on which TLS backend made
// the certificates (Schannel's handles are no OpenSSL objects).
_X509Ptr toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    if (der.isEmpty())
        return nullptr;
    const auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    return _X509Ptr(d2i_X509(nullptr, &data, der.size()));
}
} // namespace

bool ExtraCaCheck::chainTrusted(const QList<QSslCertificate> &trusted, const QList<QSslCertificate> &peerChain,
                                const QString &host)
{
    // An empty trust list, chain or host can never be trusted.
    if (trusted.isEmpty() || peerChain.isEmpty() || host.isEmpty())
        return false;

    std::unique_ptr<X509_STORE, _StoreFree> store(X509_STORE_new());
    if (!store)
        return false;
    // X509_STORE_add_cert takes its own reference, so freeing x at the end of each loop leaves the
    // store's copy intact.
    for (const auto &ca : trusted) {
        _X509Ptr x = toX509(ca);
        // A single trusted certificate that cannot be read rejects the whole check, rather than
        // silently checking against fewer CAs.
        if (!x || X509_STORE_add_cert(store.get(), x.get()) != 1)
            return false;
    }

    // The first certificate of the chain is the leaf; any others are only offered as intermediates
    // and are not trusted in themselves.
    _X509Ptr leaf = toX509(peerChain.first());
    if (!leaf)
        return false;
    std::unique_ptr<STACK_OF(X509), _StackFree> intermediates(sk_X509_new_null());
    if (!intermediates)
        return false;
    for (qsizetype i = 1; i < peerChain.size(); ++i) {
        _X509Ptr x = toX509(peerChain.at(i));
        if (!x || sk_X509_push(intermediates.get(), x.get()) <= 0)
            return false;
        x.release(); // the stack owns it now
    }

    std::unique_ptr<X509_STORE_CTX, _CtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    // This requires the certificates to be usable for TLS servers, so a CA or leaf limited to
    // other uses fails.
    if (X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER) != 1)
        return false;
    const QByteArray name = host.toUtf8();
    // Text that parses as an IP address is matched against the certificate's IP entries; anything
    // else is matched as a DNS name.
    const bool isAddress = !QHostAddress(host).isNull();
    const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData())
                                : X509_VERIFY_PARAM_set1_host(param, name.constData(), name.size());
    if (named != 1)
        return false;
    // X509_verify_cert returns 1 only when a chain to one of the trusted CAs is built and every
    // check passes; 0 and negative results both mean false.
    return X509_verify_cert(ctx.get()) == 1;
}
