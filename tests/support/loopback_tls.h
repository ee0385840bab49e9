#pragma once

#include <QString>

#include <optional>

// Why TLS between two sockets of this process on loopback does not work
// here, or none when it does. Only under Wine can it fail and be reported:
// Wine's Schannel cannot serve the test certificate, so the tests that need a
// loopback HTTPS stand-in cannot run there. Anywhere else this is none, and
// a TLS failure fails the tests that met it. Tried once per process.
std::optional<QString> loopbackTlsFailure();

// Whether a TLS front serves the loopback servers' TLS (under Wine, see
// tests/support/tls_front.py): then loopback TLS must work.
bool loopbackTlsFronted();

// In a test's initTestCase: the whole program is skipped, with the reason,
// where loopback TLS cannot work (see above); where a TLS front should make
// it work, it fails instead.
#define ORVEX_SKIP_WITHOUT_LOOPBACK_TLS()                                                                              \
    do {                                                                                                               \
        if (const std::optional<QString> why = loopbackTlsFailure()) {                                                 \
            if (loopbackTlsFronted())                                                                                  \
                QFAIL(qPrintable(QStringLiteral("loopback TLS fails with the TLS front: ") + *why));                   \
            QSKIP(qPrintable(*why));                                                                                   \
        }                                                                                                              \
    } while (false)
