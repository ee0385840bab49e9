/*
 * Decodes a compressed reply body piece by piece with zlib's inflate, choosing the wrapper from
 * the first two bytes and checking the output bounds after every inflate round. feed() starts the
 * stream lazily, so a caller constructs, may set bounds, feeds each piece and calls finish() at
 * the end; once failed or exceeded is set, feed() returns nothing.
 */
#include "platform/http/http_body_decoder.h"

#include <zlib.h>

struct HttpBodyDecoder::Stream {
    z_stream z{};
    bool open = false;
    // inflateEnd runs only when inflateInit2 succeeded, because start() sets open only then.
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

HttpBodyDecoder::Encoding HttpBodyDecoder::fromHeader(const QByteArray &contentEncoding)
{
    // Only one exact token is decoded; a list such as "gzip, br" or an unknown value such as "br"
    // passes through as Identity.
    const QByteArray value = contentEncoding.trimmed().toLower();
    if (value == "gzip" || value == "x-gzip")
        return Encoding::Gzip;
    if (value == "deflate")
        return Encoding::Deflate;
    return Encoding::Identity;
}

HttpBodyDecoder::HttpBodyDecoder(Encoding encoding) : m_encoding(encoding) {}

HttpBodyDecoder::~HttpBodyDecoder() = default;

void HttpBodyDecoder::setOutputBounds(qint64 maxTotal, int maxRatio)
{
    m_maxTotal = maxTotal;
    m_maxRatio = maxRatio;
}

bool HttpBodyDecoder::start(const QByteArray &firstBytes)
{
    int windowBits = 15 + 16; // gzip wrapper
    if (m_encoding == Encoding::Deflate) {
        // RFC 1950 header test: method 8, window field at most 7, and the 16-bit header a multiple
        // of 31. For example, 0x78 0x9c gives 30876 = 31 × 996, so windowBits becomes 15. Raw
        // deflate gets -15, and gzip keeps 31.
        const auto cmf = quint8(firstBytes[0]);
        const auto flg = quint8(firstBytes[1]);
        const bool zlibWrapped = (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
        windowBits = zlibWrapped ? 15 : -15;
    }
    m_stream = std::make_unique<Stream>();
    if (inflateInit2(&m_stream->z, windowBits) != Z_OK) {
        m_failed = true;
        return false;
    }
    m_stream->open = true;
    m_started = true;
    return true;
}

QByteArray HttpBodyDecoder::feed(const QByteArray &data)
{
    if (m_encoding == Encoding::Identity)
        return data;
    if (m_failed || m_exceeded || data.isEmpty())
        return {};
    m_totalIn += data.size();
    QByteArray input = data;
    if (!m_started) {
        m_pending += input;
        // The header test needs both bytes, so a first piece of one byte is held back.
        if (m_pending.size() < 2)
            return {};
        input = m_pending;
        m_pending.clear();
        if (!start(input))
            return {};
    }
    if (m_ended)
        return {}; // trailing bytes after the end of the stream are ignored

    QByteArray out;
    auto &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(input.data());
    z.avail_in = uInt(input.size());
    char buffer[16384];
    // The loop runs while input remains or the last round filled the buffer, since a full buffer
    // can leave decoded output inside zlib.
    while (z.avail_in > 0 || z.avail_out == 0) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - z.avail_out);
        out.append(buffer, produced);
        m_totalOut += produced;
        constexpr qint64 kRatioFreeBytes = 1024 * 1024;
        // With ratio 100 and 20,000 bytes taken, output may reach 2,000,000 bytes; the first MiB
        // is never judged by ratio.
        if ((m_maxTotal > 0 && m_totalOut > m_maxTotal) ||
            (m_maxRatio > 0 && m_totalOut > kRatioFreeBytes && m_totalOut > m_totalIn * m_maxRatio)) {
            m_exceeded = true;
            break;
        }
        if (rc == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // No progress with all input used means zlib is waiting for the next piece, not that the
        // data is corrupt.
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
        if (rc != Z_OK) {
            m_failed = true;
            break;
        }
        if (z.avail_in == 0 && z.avail_out != 0)
            break;
    }
    return out;
}

bool HttpBodyDecoder::finish()
{
    if (m_encoding == Encoding::Identity)
        return true;
    // A lone held-back byte means the body ended before the stream could start.
    if (!m_started && !m_pending.isEmpty())
        return false;
    if (!m_started)
        return true; // empty body
    return !m_failed && m_ended;
}
