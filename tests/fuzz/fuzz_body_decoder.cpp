// A gzip or deflate reply body as the HTTP client decodes it: the first byte
// picks the encoding, the size of the pieces it arrives in and the output
// bounds; the rest is the body. Whatever arrives, the output never passes
// its bound, a body that decodes does so to the same bytes however it is
// cut, and a compressed copy of the input decodes back to the input.

#include "platform/http/http_body_decoder.h"

#include <QByteArray>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Result {
    QByteArray out;
    bool failed = false;
    bool exceeded = false;
    bool complete = false;
};

Result decode(HttpBodyDecoder::Encoding encoding, const QByteArray &body, qsizetype step, qint64 maxTotal)
{
    HttpBodyDecoder decoder(encoding);
    decoder.setOutputBounds(maxTotal, 50);
    Result r;
    for (qsizetype at = 0; at < body.size() && !decoder.failed() && !decoder.exceeded(); at += step)
        r.out += decoder.feed(body.mid(at, step));
    r.failed = decoder.failed();
    r.exceeded = decoder.exceeded();
    r.complete = !r.failed && !r.exceeded && decoder.finish();
    return r;
}

// windowBits: 31 gzip, 15 zlib-wrapped deflate, -15 raw deflate.
QByteArray compress(const QByteArray &data, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t control = data[0];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const HttpBodyDecoder::Encoding encoding =
        control % 2 == 0 ? HttpBodyDecoder::Encoding::Gzip : HttpBodyDecoder::Encoding::Deflate;
    const qsizetype step = 1 + (control >> 1) % 61;
    const qint64 maxTotal = (control & 0x80) ? 4096 : 1 << 20;

    const Result cut = decode(encoding, body, step, maxTotal);
    const Result whole = decode(encoding, body, qMax<qsizetype>(1, body.size()), maxTotal);
    // A body within its bound is whole; one past it stops within one
    // inflate step (and the transfer then drops it).
    const auto pastBound = [maxTotal](const Result &r) {
        return r.out.size() > maxTotal + (r.exceeded ? 64 * 1024 : 0);
    };
    if (pastBound(cut) || pastBound(whole)) {
        std::fputs("output past its bound\n", stderr);
        std::abort();
    }
    // A body read to its end reads the same in any pieces.
    if (cut.complete && whole.complete && cut.out != whole.out) {
        std::fputs("the pieces decoded otherwise than the whole\n", stderr);
        std::abort();
    }

    // The input itself, compressed, comes back unchanged.
    const int windowBits = encoding == HttpBodyDecoder::Encoding::Gzip ? 31 : ((control & 0x40) ? -15 : 15);
    const Result round = decode(encoding, compress(body, windowBits), step, 0);
    if (!round.complete || round.out != body) {
        std::fputs("a compressed copy did not decode back\n", stderr);
        std::abort();
    }
    return 0;
}
