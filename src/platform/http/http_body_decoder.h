#pragma once

#include <QByteArray>

#include <memory>

// Streaming gzip / deflate decoder for reply bodies Qt leaves compressed
// (it stops decoding as soon as a caller sets Accept-Encoding itself).
// "deflate" is accepted both zlib-wrapped (RFC 1950, the standard) and raw
// (RFC 1951, what some servers send); the first bytes tell them apart.
class HttpBodyDecoder {
public:
    enum class Encoding { Identity, Gzip, Deflate };

    // From a Content-Encoding value; unknown encodings pass through.
    static Encoding fromHeader(const QByteArray &contentEncoding);

    explicit HttpBodyDecoder(Encoding encoding);
    ~HttpBodyDecoder();
    HttpBodyDecoder(const HttpBodyDecoder &) = delete;
    HttpBodyDecoder &operator=(const HttpBodyDecoder &) = delete;

    // Bounds of the decoded output: at most `maxTotal` bytes in all (0 = no
    // bound), and, past the first MiB, at most `maxRatio` times the input
    // taken so far (0 = no bound). Past a bound, decoding stops at once and
    // exceeded() is set, so a small compressed body cannot fill memory.
    void setOutputBounds(qint64 maxTotal, int maxRatio);

    // Decoded bytes of the next piece; sets failed() on corrupt input.
    QByteArray feed(const QByteArray &data);
    // Call at the end of the body; false when the stream was cut short.
    bool finish();
    bool failed() const { return m_failed; }
    bool exceeded() const { return m_exceeded; }

private:
    bool start(const QByteArray &firstBytes);

    Encoding m_encoding;
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_started = false;
    bool m_ended = false;
    bool m_failed = false;
    bool m_exceeded = false;
    qint64 m_maxTotal = 0;
    int m_maxRatio = 0;
    qint64 m_totalIn = 0;
    qint64 m_totalOut = 0;
    QByteArray m_pending; // deflate: first byte kept until the header is known
};
