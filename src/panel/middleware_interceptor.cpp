/*
 * Hides panel requests sent to middleware hosts and unwraps their replies. onRequest encrypts the
 * real path and query into one AES token under "/exn2/user/", with a fresh random IV that it sends
 * as the X-Trace-Id header and also keeps in the request's extras. onResponse and onError act only
 * on replies marked "X-Response: 1" whose body is the {"_": Base64} envelope. They decrypt that
 * field with the configured key and the IV, which comes from the reply header, the extras or the
 * trace header, in that order, and swap the body for the JSON text inside.
 */
#include "panel/middleware_interceptor.h"

#include "config/remote_config.h"
#include "platform/crypto/crypto.h"
#include "platform/errors/exception_text.h"
#include "platform/errors/panel_exception.h"

#include <array>

namespace {

// Key in request.extra under which onRequest keeps the IV for _resolveIV.
const QByteArray kIvMetaKey = QByteArrayLiteral("_mwIv");

// A reply body as JSON, or none when it is not JSON at all (it is then not
// an envelope and passes on unchanged).
std::optional<Json> bodyJson(const QByteArray &body)
{
    try {
        return parseJson(body);
    } catch (...) {
        // Any parse failure means the body is not an envelope.
        return std::nullopt;
    }
}

// The middleware's reply is a one-field object {"_":"<Base64>"}. Base64 holds
// no quote or backslash, so that exact shape is read without a full JSON
// parse (the field is large); anything else takes the general road.
std::optional<QString> plainEnvelopeField(const QByteArray &body)
{
    // Accepts exactly: optional blanks, {, "_", :, a quoted field, }, optional blanks, then the
    // end. `{"_":"QUJD"}` and `{ "_" : "QUJD" }` both give "QUJD"; `{"a":1,"_":"x"}` goes to the
    // full parser.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    qsizetype i = 0;
    const qsizetype n = body.size();
    const auto skip = [&] {
        while (i < n && isBlank(body.at(i)))
            ++i;
    };
    const auto expect = [&](char c) {
        skip();
        if (i >= n || body.at(i) != c)
            return false;
        ++i;
        return true;
    };
    if (!expect('{') || !expect('"') || i >= n || body.at(i) != '_' || ++i >= n || body.at(i) != '"')
        return std::nullopt;
    ++i;
    if (!expect(':') || !expect('"'))
        return std::nullopt;
    const qsizetype start = i;
    while (i < n && body.at(i) != '"') {
        const char c = body.at(i);
        // An escape, a control character or a non-ASCII byte hands the body to the full parser,
        // which knows how to read them.
        if (c == '\\' || quint8(c) < 0x20 || quint8(c) >= 0x80)
            return std::nullopt;
        ++i;
    }
    if (i >= n)
        return std::nullopt;
    const qsizetype end = i++;
    if (!expect('}'))
        return std::nullopt;
    skip();
    // Anything after the closing brace means the body is not exactly the envelope.
    if (i != n)
        return std::nullopt;
    return QString::fromLatin1(body.constData() + start, end - start);
}

// Strict standard Base64 with padding; none when the text is not exactly that.
std::optional<QByteArray> decodeStandardBase64(const QByteArray &text)
{
    // Built once; every byte outside the alphabet maps to -1.
    static const auto table = [] {
        std::array<qint8, 256> t{};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int k = 0; k < 64; ++k)
            t[quint8(alphabet[k])] = qint8(k);
        return t;
    }();
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    qsizetype pad = 0;
    if (n >= 1 && text.at(n - 1) == '=')
        ++pad;
    if (n >= 2 && text.at(n - 2) == '=')
        ++pad;
    QByteArray out;
    // Four characters give three bytes, minus padding: eight characters ending in one "=" give 8 /
    // 4 × 3 − 1 = 5 bytes.
    out.resize(n / 4 * 3 - pad);
    char *dst = out.data();
    const auto *src = reinterpret_cast<const quint8 *>(text.constData());
    qsizetype o = 0;
    for (qsizetype k = 0; k < n; k += 4) {
        const bool last = k + 4 == n;
        const int a = table[src[k]], b = table[src[k + 1]];
        // Padding is honoured only in the last group; an "=" anywhere else maps to -1 and fails
        // the check below.
        const int c = (last && pad >= 2) ? 0 : table[src[k + 2]];
        const int d = (last && pad >= 1) ? 0 : table[src[k + 3]];
        // ORing the four values is negative if any of them is -1, so one bad character refuses the
        // whole text.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        dst[o++] = char(v >> 16);
        // The size checks keep the last group from writing bytes that stand for padding.
        if (o < out.size())
            dst[o++] = char(v >> 8);
        if (o < out.size())
            dst[o++] = char(v);
    }
    return out;
}

} // namespace

MiddlewareInterceptor::MiddlewareInterceptor(std::shared_ptr<const RemoteConfig> remoteConfig)
    : m_config(std::move(remoteConfig))
{
}

// Read from the settings on every call rather than stored.
QByteArray MiddlewareInterceptor::key() const { return m_config->settings().middlewareKey.toUtf8(); }

bool MiddlewareInterceptor::isMiddlewareHost(const QUrl &url, const QStringList &domains)
{
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    // A domain entry may name a port ("host:8443"); it then matches only
    // requests to that port.
    const QString hostPort = url.port() >= 0 ? host + QLatin1Char(':') + QString::number(url.port()) : QString();
    for (const QString &domain : domains) {
        if (domain.compare(host, Qt::CaseInsensitive) == 0)
            return true;
        if (!hostPort.isEmpty() && domain.compare(hostPort, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString MiddlewareInterceptor::hiddenPath(const QUrl &fullUrl)
{
    // The "/api/v1" prefix is dropped: "/api/v1/user/info?x=1" hides as "/user/info?x=1", and
    // "/api/v1" alone becomes "/".
    QString path = fullUrl.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1String("/api/v1")))
        path.remove(0, 7);
    if (path.isEmpty())
        path = QStringLiteral("/");
    const QString query = fullUrl.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        path += QLatin1Char('?') + query;
    return path;
}

// Eight random bytes as hex give 16 characters, which become the 16-byte IV that _decryptText
// demands.
QString MiddlewareInterceptor::newIv() { return QString::fromLatin1(Crypto::randomBytes(8).toHex()); }

QString MiddlewareInterceptor::encryptPath(const QString &hidden, const QByteArray &key16, const QString &iv)
{
    const QByteArray cipher = Crypto::aesCbcEncrypt(key16, iv.toUtf8(), hidden.toUtf8(), true);
    return Crypto::base64Encode(cipher, true, true);
}

QCoro::Task<HttpRequest> MiddlewareInterceptor::onRequest(HttpRequest request)
{
    const QUrl full = request.fullUrl();
    // Requests to any other host pass through unchanged.
    if (!isMiddlewareHost(full, m_config->middlewareDomains))
        co_return request;

    const QString hidden = hiddenPath(full);
    const QString iv = newIv();
    const QString token = encryptPath(hidden, key(), iv);

    // Scheme, host and port are kept; user info, query and fragment are removed so that only the
    // token carries the real path and query.
    QUrl target = full;
    target.setUserInfo(QString());
    target.setQuery(QString());
    target.setFragment(QString());
    target.setPath(QStringLiteral("/exn2/user/") + token);
    request.url = target;
    request.query = QUrlQuery();
    // The IV is kept twice, in the header and in the extras, so _resolveIV still finds it when the
    // reply does not echo X-Response-Token.
    request.headers.set("X-Trace-Id", iv.toLatin1());
    request.extra.insert(QString::fromLatin1(kIvMetaKey), iv);
    co_return request;
}

std::optional<QString> MiddlewareInterceptor::envelopeField(const QByteArray &body)
{
    // The cheap exact-shape read comes first, then a full parse. A body that is not JSON or has no
    // "_" gives none, and callers then leave it unchanged.
    if (std::optional<QString> fast = plainEnvelopeField(body))
        return fast;
    const std::optional<Json> json = bodyJson(body);
    if (!json || !json->is_object() || !json->contains("_"))
        return std::nullopt;
    return jsonString(*json, "_");
}

bool MiddlewareInterceptor::isMarked(const HttpResponse &response)
{
    // Only the exact value "1" marks a reply as encrypted.
    return response.headers.contains("X-Response") && response.headers.value("X-Response") == "1";
}

QString MiddlewareInterceptor::_resolveIV(const HttpResponse &response)
{
    // The IV is looked for in the reply header first, then in the request's extras, then in its
    // X-Trace-Id header.
    const QString fromReply = QString::fromUtf8(response.headers.value("X-Response-Token")).trimmed();
    if (!fromReply.isEmpty())
        return fromReply;
    const QString fromMeta = response.request.extra.value(QString::fromLatin1(kIvMetaKey)).toString().trimmed();
    if (!fromMeta.isEmpty())
        return fromMeta;
    return QString::fromUtf8(response.request.headers.value("X-Trace-Id")).trimmed();
}

Json MiddlewareInterceptor::_decryptBody(const Json &body, const QString &iv, const QByteArray &key16)
{
    // A body that is not an envelope is returned unchanged.
    if (!body.is_object() || !body.contains("_"))
        return body;
    const QByteArray plain = _decryptText(jsonString(body, "_"), iv, key16);
    return parseJson(plain);
}

QByteArray MiddlewareInterceptor::_decryptText(const QString &encoded, const QString &iv, const QByteArray &key16)
{
    if (iv.isEmpty())
        throw PanelException(QStringLiteral("[调试] IV为空，请检查X-Trace-Id头是否被中间代理剥离"));

    QByteArray standard = encoded.toLatin1();
    // URL-safe characters are mapped back and padding is restored, so "QUJ" becomes "QUJ=".
    standard.replace('-', '+').replace('_', '/');
    while (standard.size() % 4 != 0)
        standard.append('=');
    // A plain table decoder is the fast path; the tolerant one (blanks) and
    // its error texts take over when it refuses.
    const std::optional<QByteArray> fast = decodeStandardBase64(standard);
    const QByteArray cipher = fast ? *fast : Crypto::base64Decode(standard, false);

    const QByteArray ivBytes = iv.toUtf8();
    // Checked after decoding, so a bad IV still fails even when the Base64 was valid.
    if (ivBytes.size() != 16)
        throw CryptoError("IV must be 16 bytes");
    if (key16.size() != 16)
        throw CryptoError("middleware key must be 16 bytes");
    QByteArray plain = Crypto::aesCbcDecrypt(key16, ivBytes, cipher, false);
    // Padding is cut only when the last byte is 1–16 and no longer than the text; otherwise the
    // text is kept whole.
    if (!plain.isEmpty()) {
        const int pad = quint8(plain.back());
        if (pad >= 1 && pad <= 16 && pad <= plain.size())
            plain.chop(pad);
    }
    // accept validates without building a tree; the parse below runs only to obtain an error
    // message.
    if (Json::accept(plain.cbegin(), plain.cend()))
        return plain;
    try {
        parseJson(plain);
    } catch (const std::exception &e) {
        // The parser quotes the text it stopped at; decrypted replies carry
        // tokens, so that quote is cut before the text reaches a message.
        QString reason = exceptionText(e);
        if (const qsizetype cut = reason.indexOf(QLatin1String("; last read")); cut >= 0)
            reason.truncate(cut);
        throw PanelException(
            QStringLiteral("中间件响应解密成功但 JSON 解析失败（密文%1B）: %2").arg(cipher.size()).arg(reason));
    }
    return plain;
}

QCoro::Task<HttpResponse> MiddlewareInterceptor::onResponse(HttpResponse response)
{
    // Unmarked replies pass on untouched.
    if (!isMarked(response))
        co_return response;
    try {
        const std::optional<QString> field = envelopeField(response.body);
        if (!field)
            co_return response;
        // The body becomes the decrypted JSON text, so later readers see a normal reply.
        response.body = _decryptText(*field, _resolveIV(response), key());
    } catch (const std::exception &e) {
        // Any failure while decrypting becomes a BadResponse HttpError that still carries the
        // response.
        throw HttpError(HttpErrorKind::BadResponse, response.request,
                        QStringLiteral("中间件响应解密失败: ") + exceptionText(e), response);
    }
    co_return response;
}

QCoro::Task<HttpResponse> MiddlewareInterceptor::onError(HttpError error)
{
    auto &reply = error.response();
    // Marked error bodies are decrypted too, so callers can read the panel's message.
    if (reply && isMarked(*reply)) {
        try {
            if (const std::optional<QString> field = envelopeField(reply->body))
                reply->body = _decryptText(*field, _resolveIV(*reply), key());
        } catch (...) {
            // The error goes on with the body it came with.
        }
    }
    // The error is always rethrown, with its body decrypted when that succeeded.
    throw error;
    co_return HttpResponse{}; // not reached; makes this a coroutine
}
