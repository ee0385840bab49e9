#pragma once

#include <QString>

#include <optional>

// Why TLS between two sockets of this process on loopback does not work
// here, or none when it does. Only under Wine can it fail and be reported:
// Wine's Schannel cannot serve the test certificate, so the tests that need a
// loopback HTTPS stand-in cannot run there. Anywhere else this is none, and
// a TLS failure fails the tests that met it. Tried once per process.
std::optional<QString> loopbackTlsFailure();

// In a test's initTestCase: the whole program is skipped, with the reason,
// where loopback TLS cannot work (see above).
#define ORVEX_SKIP_WITHOUT_LOOPBACK_TLS()                                                                              \
    do {                                                                                                               \
        if (const std::optional<QString> why = loopbackTlsFailure())                                                   \
            QSKIP(qPrintable(*why));                                                                                   \
    } while (false)
