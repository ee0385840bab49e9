// A request head as the PAC server collects it from a browser or the
// system: the bytes arrive in pieces whose size the first byte picks. The
// head is complete exactly when a blank line has arrived, the server never
// holds more than its bound without one, and pieces decide nothing that
// the whole would not.

#include "services/pac_server.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A head or a request is short; longer inputs say nothing more and
    // would only slow the run (the readers rescan what they hold).
    if (size < 1 || size > 16 * 1024)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 0x80) // now and then past the bound
        bytes.prepend(QByteArray(PacServer::maxHeadBytes, 'h'));
    const qsizetype step = 1 + data[0] % 127;
    QByteArray held;
    PacServer::Head state = PacServer::Head::incomplete;
    for (qsizetype at = 0; at < bytes.size() && state == PacServer::Head::incomplete; at += step) {
        held += bytes.mid(at, step);
        state = PacServer::readHead(held);
        if (state == PacServer::Head::incomplete && held.size() > PacServer::maxHeadBytes)
            std::abort();
    }
    const bool ended = held.contains("\r\n\r\n") || held.contains("\n\n");
    if ((state == PacServer::Head::complete) != ended)
        std::abort();
    if (state == PacServer::Head::complete && PacServer::readHead(bytes) != PacServer::Head::complete)
        std::abort();
    return 0;
}
