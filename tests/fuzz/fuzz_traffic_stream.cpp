// The control interface's traffic stream as the engine reads it: the body
// cut into pieces where the first byte says, each handed to the line reader.
// However it is cut, the reader gives the rates of the same last complete
// line as the whole body in one piece, and it never holds more than one
// line's cap.

#include "services/singbox_core.h"
#include "services/traffic_stream_reader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

using Rates = std::optional<std::pair<qint64, qint64>>;

// The last rates of a stream read piece by piece.
Rates readAll(const QByteArray &body, qsizetype step)
{
    TrafficStreamReader reader;
    Rates last;
    for (qsizetype at = 0; at < body.size(); at += step) {
        if (const Rates r = reader.take(QByteArrayView(body).sliced(at, qMin(step, body.size() - at))))
            last = r;
    }
    return last;
}

// The same by the stream's own rule: lines up to the cap, read whole.
Rates reference(const QByteArray &body)
{
    Rates last;
    qsizetype start = 0;
    for (qsizetype end = body.indexOf('\n'); end >= 0; end = body.indexOf('\n', start)) {
        const QByteArray line = body.mid(start, end - start);
        start = end + 1;
        if (line.size() > TrafficStreamReader::kMaxLine)
            continue;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (const Rates r = SingboxCore::parseTrafficLine(trimmed))
            last = r;
    }
    return last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // A long line now and then, so the cap is met.
    if (data[0] & 0x80)
        body.insert(body.size() / 2, QByteArray(TrafficStreamReader::kMaxLine + (data[0] & 0x0f), 'x'));
    const qsizetype step = 1 + data[0] % 113;
    if (readAll(body, step) != reference(body))
        std::abort();
    return 0;
}
