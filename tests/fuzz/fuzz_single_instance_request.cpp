// What a later start (or anything else of this user) sends to the running
// client's local socket, in pieces whose size the first byte picks. Only a
// first line that is exactly "show" asks for the window; the client never
// waits on more than a request's bound without a line break; and pieces
// decide nothing that the whole would not.

#include "platform/single_instance/single_instance.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A head or a request is short; longer inputs say nothing more and
    // would only slow the run (the readers rescan what they hold).
    if (size < 1 || size > 16 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype step = 1 + data[0] % 23;
    QByteArray held;
    SingleInstance::Request request = SingleInstance::Request::incomplete;
    for (qsizetype at = 0; at < bytes.size() && request == SingleInstance::Request::incomplete; at += step) {
        held += bytes.mid(at, step);
        request = SingleInstance::readRequest(held);
        if (request == SingleInstance::Request::incomplete && held.size() > 64)
            std::abort();
    }
    if ((request == SingleInstance::Request::show) != bytes.startsWith("show\n"))
        std::abort();
    if (request != SingleInstance::Request::incomplete && SingleInstance::readRequest(bytes) != request)
        std::abort();
    return 0;
}
