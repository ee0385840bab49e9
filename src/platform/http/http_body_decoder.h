#pragma once

#include <QByteArray>

#include <memory>

// Streaming gzip / deflate decoder for reply bodies Qt leaves compressed
// (it stops decoding as soon as a caller sets Accept-Encoding itself).
// "deflate" is accepted both zlib-wrapped (RFC 1950, the standard) and raw
// (RFC 1951, what some servers send); the first bytes tell them apart.
class HttpBodyDecoder
{
public:
    enum class Encoding { Identity, Gzip, Deflate };

    // From a Content-Encoding value; unknown encodings pass through.
    static Encoding fromHeader(const QByteArray& contentEncoding);

    explicit HttpBodyDecoder(Encoding encoding);
    ~HttpBodyDecoder();
    HttpBodyDecoder(const HttpBodyDecoder&) = delete;
    HttpBodyDecoder& operator=(const HttpBodyDecoder&) = delete;

    // Decoded bytes of the next piece; sets failed() on corrupt input.
    QByteArray feed(const QByteArray& data);
    // Call at the end of the body; false when the stream was cut short.
    bool finish();
    bool failed() const { return m_failed; }

private:
    bool start(const QByteArray& firstBytes);

    Encoding m_encoding;
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_started = false;
    bool m_ended = false;
    bool m_failed = false;
    QByteArray m_pending; // deflate: first byte kept until the header is known
};
