// The middleware envelope: hidden path, IV header, reply decryption and its
// failure texts, checked against independent AES operations.

#include "config/remote_config.h"
#include "panel/middleware_interceptor.h"
#include "platform/crypto/crypto.h"
#include "support/standin_wait.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// The 16-byte AES key, given to the interceptor as the middleware key and also used by the cases
// to encrypt and decrypt independently.
const QByteArray kKey = QByteArrayLiteral("SSbzonVxAm3lnEF7");
// Sixteen characters, used as the IV bytes through toLatin1.
const QString kIv = QStringLiteral("0123456789abcdef");

// Builds a configuration whose middleware host list is exactly the argument. The list is assigned
// after construction, so an empty list stays empty even though middlewareDomain takes its first
// entry; value(0) gives an empty string for an empty list.
std::shared_ptr<RemoteConfig> config(QStringList middleware = {QStringLiteral("mw.test")})
{
    BuildSettings s;
    s.apiDomain = QStringLiteral("api.test");
    s.subscribeDomain = QStringLiteral("sub.test");
    // The first entry, or an empty string when the list is empty.
    s.middlewareDomain = middleware.value(0);
    s.middlewareKey = QString::fromLatin1(kKey);
    auto c = std::make_shared<RemoteConfig>(s);
    // The interceptor is expected to read this list, so the assignment decides which hosts it
    // rewrites.
    c->middlewareDomains = middleware;
    return c;
}

// A request whose path and url both hold the full URL string, with an optional separate query.
HttpRequest request(const QString &url, QUrlQuery query = {})
{
    HttpRequest r;
    // The same full URL string goes into both path and url.
    r.path = url;
    r.url = QUrl(url);
    r.query = query;
    return r;
}

// A marked reply whose `_` holds `plain` encrypted with the key and IV.
HttpResponse marked(const QByteArray &plain, const QString &iv = kIv, bool urlSafe = true, bool pad = false)
{
    // Every reply built here is status 200 unless a case changes it.
    HttpResponse r;
    r.statusCode = 200;
    r.headers.set("X-Response", "1");
    // The IV goes into the response token header, the first place the interceptor looks for it.
    r.headers.set("X-Response-Token", iv.toLatin1());
    // The true flag adds block padding, so any plaintext length can be encrypted.
    const QByteArray cipher = Crypto::aesCbcEncrypt(kKey, iv.toLatin1(), plain, true);
    // Base64 options vary by row, to check that the decoder accepts each combination.
    r.body = "{\"_\":\"" + Crypto::base64Encode(cipher, urlSafe, pad).toLatin1() + "\"}";
    return r;
}

// Same marker headers and IV as marked, but with any body, so cases can build broken envelopes.
HttpResponse markedRaw(const QByteArray &body)
{
    HttpResponse r;
    r.statusCode = 200;
    r.headers.set("X-Response", "1");
    // The default IV, so a case only removes this header when it wants no IV at all.
    r.headers.set("X-Response-Token", kIv.toLatin1());
    r.body = body;
    return r;
}

// The message of the bad response a reply is rejected with, or "" when it passes.
QString rejection(MiddlewareInterceptor &mw, HttpResponse reply, QByteArray *body = nullptr)
{
    // Passes the reply through onResponse and returns an empty string when it is accepted, copying
    // out the body if asked.
    try {
        const HttpResponse out = awaitTask(mw.onResponse(reply));
        if (body)
            *body = out.body;
        return {};
    } catch (const HttpError &e) {
        // Any other error kind gives a fixed text, so comparisons against expected messages fail
        // visibly.
        if (e.kind() != HttpErrorKind::BadResponse)
            return QStringLiteral("wrong kind");
        // A missing message also gives a fixed text instead of an empty one, so it cannot pass as
        // "accepted".
        return e.message().value_or(QStringLiteral("no message"));
    }
}

} // namespace

// Checks request rewriting and reply decryption against separate AES calls with the same key and
// IV.
class TestMiddlewareInterceptor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test locations instead of the user's own directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The /api/v1 prefix is removed and any query is kept exactly as written, %2B included. A path
    // of exactly /api/v1 becomes "/". Other paths are kept whole.
    void hiddenPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("hidden");
        QTest::newRow("user info with token") << QStringLiteral("https://mw.test/api/v1/getuserinfo?token=ab%2Bc")
                                              << QStringLiteral("/getuserinfo?token=ab%2Bc");
        QTest::newRow("login") << QStringLiteral("https://mw.test/api/v1/login") << QStringLiteral("/login");
        // Nothing is left after the prefix, so the hidden path is "/".
        QTest::newRow("exactly /api/v1") << QStringLiteral("https://mw.test/api/v1") << QStringLiteral("/");
        QTest::newRow("other path kept") << QStringLiteral("https://mw.test/x/y?a=1&b=2")
                                         << QStringLiteral("/x/y?a=1&b=2");
    }
    // hiddenPath is static, so no configuration is needed for it.
    void hiddenPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, hidden);
        QCOMPARE(MiddlewareInterceptor::hiddenPath(QUrl(url)), hidden);
    }

    // A middleware-host request gets a new IV of 16 lower-case hex characters. The IV is sent in
    // X-Trace-Id and copied into _mwIv so the reply side can find it. The query is removed, and
    // the path becomes /exn2/user/ followed by the encrypted hidden path.
    void requestIsRewritten()
    {
        MiddlewareInterceptor mw(config());
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), QStringLiteral("t+k/n="));
        const HttpRequest out =
            awaitTask(mw.onRequest(request(QStringLiteral("https://mw.test/api/v1/getuserinfo"), query)));

        // The IV header holds the IV as text; its Latin-1 bytes are the AES IV.
        const QString iv = QString::fromLatin1(out.headers.value("X-Trace-Id"));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(iv).hasMatch(), qPrintable(iv));
        // The copy in the request's extras is how replyIvFallsBackToTheRequest finds the IV when
        // the reply omits it.
        QCOMPARE(out.extra.value(QStringLiteral("_mwIv")).toString(), iv);
        // The query moves into the encrypted path, so none is left on the URL.
        QVERIFY(out.query.isEmpty());
        QCOMPARE(out.fullUrl().query(), QString());
        QCOMPARE(out.url.host(), QStringLiteral("mw.test"));
        QCOMPARE(out.url.port(), -1);
        const QString path = out.url.path();
        QVERIFY(path.startsWith(QLatin1String("/exn2/user/")));
        // "/exn2/user/" is 11 characters, so the rest of the path is the token.
        const QString token = path.mid(11);
        QVERIFY(!token.contains(QLatin1Char('+')) && !token.contains(QLatin1Char('/')));
        QVERIFY(token.endsWith(QLatin1Char('='))); // padded URL-safe Base64
        // Decrypting with the true flag strips the padding, leaving only the hidden path.
        const QByteArray plain =
            Crypto::aesCbcDecrypt(kKey, iv.toLatin1(), Crypto::base64Decode(token.toLatin1(), true), true);
        QCOMPARE(QString::fromUtf8(plain), QStringLiteral("/getuserinfo?token=t%2Bk%2Fn%3D"));

        // Every request has its own IV.
        const HttpRequest again = awaitTask(mw.onRequest(request(QStringLiteral("https://mw.test/api/v1/login"))));
        // The IV is chosen again for every request, so two requests are expected to get different
        // IVs.
        QVERIFY(again.headers.value("X-Trace-Id") != iv.toLatin1());
    }

    // Only the path is rewritten; the port, body and method stay as they were.
    void explicitPortKeptAndBodyUntouched()
    {
        MiddlewareInterceptor mw(config({QStringLiteral("mw.test:8443")}));
        HttpRequest r = request(QStringLiteral("https://mw.test:8443/api/v1/login"));
        r.method = "POST";
        r.setJsonBody(Json{{"email", "a@b"}});
        const HttpRequest out = awaitTask(mw.onRequest(r));
        // The explicit port matches the configured "mw.test:8443" entry and is kept on the
        // rewritten URL.
        QCOMPARE(out.url.port(), 8443);
        QVERIFY(out.url.path().startsWith(QLatin1String("/exn2/user/")));
        QCOMPARE(out.body, r.body);
        QCOMPARE(out.method, QByteArray("POST"));
    }

    // A request is rewritten only when its host and port match a configured entry exactly. Another
    // host, a sub-domain, another port or an empty list leave it unchanged.
    void otherHostsPassUntouched_data()
    {
        QTest::addColumn<QStringList>("middleware");
        QTest::addColumn<QString>("url");
        QTest::newRow("not a middleware host")
            << QStringList{QStringLiteral("mw.test")} << QStringLiteral("https://api.test/api/v1/login?x=1");
        QTest::newRow("empty middleware list") << QStringList{} << QStringLiteral("https://mw.test/api/v1/login?x=1");
        // Matching is exact, so a.mw.test does not match mw.test.
        QTest::newRow("sub-domain is not the host")
            << QStringList{QStringLiteral("mw.test")} << QStringLiteral("https://a.mw.test/api/v1/login");
        // The host matches but 9443 is not the listed 8443, so the request is left alone.
        QTest::newRow("other port") << QStringList{QStringLiteral("mw.test:8443")}
                                    << QStringLiteral("https://mw.test:9443/api/v1/login");
    }
    // An unchanged request must also lack both IV markers, so the reply side has nothing to
    // decrypt.
    void otherHostsPassUntouched()
    {
        QFETCH(QStringList, middleware);
        QFETCH(QString, url);
        MiddlewareInterceptor mw(config(middleware));
        const HttpRequest out = awaitTask(mw.onRequest(request(url)));
        // The URL must be equal, with the query and port left in place.
        QCOMPARE(out.url, QUrl(url));
        QVERIFY(!out.headers.contains("X-Trace-Id"));
        QVERIFY(!out.extra.contains(QStringLiteral("_mwIv")));
    }

    // The list is changed after the interceptor is built, and the new host is still rewritten, so
    // the list is read at each request.
    void listIsReadAtEachRequest()
    {
        auto c = config({QStringLiteral("old.test")});
        MiddlewareInterceptor mw(c);
        // The configuration is shared, so this assignment reaches the interceptor.
        c->middlewareDomains = {QStringLiteral("new.test")};
        const HttpRequest out = awaitTask(mw.onRequest(request(QStringLiteral("https://new.test/api/v1/login"))));
        QVERIFY(out.url.path().startsWith(QLatin1String("/exn2/user/")));
    }

    // A 16-byte hidden path encrypts to 32 bytes: the text, then a whole block of 16 bytes of
    // value 16. Decrypting with the false flag keeps that padding so it can be checked.
    void sixteenBytePathGetsAFullPadBlock()
    {
        const QString hidden = QStringLiteral("/abcdefghijklmno");
        QCOMPARE(hidden.toUtf8().size(), 16);
        // Called directly with a fixed IV, so the result can be decrypted here.
        const QString token = MiddlewareInterceptor::encryptPath(hidden, kKey, kIv);
        // The false flag keeps the padding, so the full 32 bytes can be inspected.
        const QByteArray raw =
            Crypto::aesCbcDecrypt(kKey, kIv.toLatin1(), Crypto::base64Decode(token.toLatin1(), true), false);
        // Exactly one full padding block follows the 16 bytes of text.
        QCOMPARE(raw.size(), 32);
        QCOMPARE(raw.right(16), QByteArray(16, char(16)));
        QCOMPARE(raw.left(16), hidden.toUtf8());
    }

    // The reply decoder must accept URL-safe or standard Base64, with or without padding.
    void repliesDecrypted_data()
    {
        QTest::addColumn<bool>("urlSafe");
        QTest::addColumn<bool>("pad");
        QTest::newRow("URL-safe without padding") << true << false;
        QTest::newRow("standard with padding") << false << true;
        QTest::newRow("standard without padding") << false << false;
    }
    // A marked reply is decrypted into its plaintext JSON.
    void repliesDecrypted()
    {
        QFETCH(bool, urlSafe);
        QFETCH(bool, pad);
        MiddlewareInterceptor mw(config());
        // Long enough that the Base64 text carries "+", "/" or their stand-ins.
        const QByteArray plain = "{\"ret\":1,\"msg\":\"成功\",\"data\":{\"k\":\"" + QByteArray(300, '?') + "\"}}";
        // Receives the decrypted body from rejection.
        QByteArray body;
        QCOMPARE(rejection(mw, marked(plain, kIv, urlSafe, pad), &body), QString());
        // Parsed JSON is compared instead of raw bytes, so whitespace and key order do not matter.
        QVERIFY(parseJson(body) == parseJson(plain));
    }

    // Without a reply header, the IV comes from the request's _mwIv extra, and then from its
    // X-Trace-Id header with blanks trimmed. A response header holding only blanks falls through
    // to the request.
    void replyIvFallsBackToTheRequest()
    {
        MiddlewareInterceptor mw(config());
        const QString iv = QStringLiteral("fedcba9876543210");
        HttpResponse r = marked("{\"ret\":1}", iv);
        r.headers.remove("X-Response-Token");
        // The extra holds the IV used to encrypt, so the reply decrypts.
        r.request.extra.insert(QStringLiteral("_mwIv"), iv);
        // _resolveIV is static and can be checked without an interceptor.
        QCOMPARE(MiddlewareInterceptor::_resolveIV(r), iv);
        QCOMPARE(rejection(mw, r), QString());

        // With the extra removed, only the request header is left to supply the IV.
        r.request.extra.clear();
        // Leading blanks are added to show that the request header is trimmed.
        r.request.headers.set("X-Trace-Id", (QStringLiteral("  ") + iv).toLatin1());
        QCOMPARE(MiddlewareInterceptor::_resolveIV(r), iv);
        // A blank response header must not win over the request header.
        r.headers.set("X-Response-Token", "   ");
        QCOMPARE(MiddlewareInterceptor::_resolveIV(r), iv);
    }

    // Replies pass unchanged unless the marker is exactly "1" and the body is a JSON object with a
    // "_" field. A missing header, another value or " 1" with its blank all pass through, as does
    // a marked body without that field.
    void unmarkedOrUnwrappedRepliesPass_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not marked") << QByteArray() << QByteArray("{\"_\":\"zzz\"}");
        QTest::newRow("marked with another value") << QByteArray("true") << QByteArray("{\"_\":\"zzz\"}");
        // The value is compared without trimming, so " 1" counts as unmarked.
        QTest::newRow("marked with blanks") << QByteArray(" 1") << QByteArray("{\"_\":\"zzz\"}");
        QTest::newRow("marked, no _ field") << QByteArray("1") << QByteArray("{\"ret\":1}");
        // Only a JSON object can carry "_", so an array passes as it is.
        QTest::newRow("marked, array body") << QByteArray("1") << QByteArray("[1,2]");
        QTest::newRow("marked, not JSON") << QByteArray("1") << QByteArray("<html>");
    }
    // Each row must be accepted and come back byte for byte.
    void unmarkedOrUnwrappedRepliesPass()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, body);
        MiddlewareInterceptor mw(config());
        HttpResponse r = markedRaw(body);
        // No header in the row means the marker markedRaw wrote is removed; otherwise it is set
        // again on the lower-case name.
        if (header.isEmpty())
            r.headers.remove("X-Response");
        else
            r.headers.set("x-response", header);
        QByteArray out;
        QCOMPARE(rejection(mw, r, &out), QString());
        QCOMPARE(out, body);
    }

    // Each row is a marked body that must be refused, and the message column gives the expected
    // text. "<html>" and the four-byte non-UTF-8 string both pad to one block, which matches the
    // 16B in their messages.
    void badRepliesRejected_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withIv");
        QTest::addColumn<QString>("message"); // exact, or a prefix when it ends in "*"
        // Six bytes pad to one 16-byte block; the plaintext is valid UTF-8 but not JSON.
        const QByteArray notJson = Crypto::aesCbcEncrypt(kKey, kIv.toLatin1(), "<html>", true);
        // The 0xff and 0xfe bytes make the decrypted text invalid UTF-8.
        const QByteArray notUtf8 = Crypto::aesCbcEncrypt(kKey, kIv.toLatin1(), "\"\xff\xfe\"", true);
        // A 28-byte plaintext pads to 32 bytes, so cutting 3 leaves 29, which is not a whole
        // number of blocks.
        const QByteArray good = Crypto::aesCbcEncrypt(kKey, kIv.toLatin1(), "{\"ret\":1,\"msg\":\"0123456789\"}", true);
        QTest::newRow("no IV anywhere")
            << marked("{}").body << false
            << QStringLiteral("中间件响应解密失败: Exception: [调试] IV为空，请检查X-Trace-Id头是否被中间代理剥离");
        QTest::newRow("plaintext not JSON")
            << ("{\"_\":\"" + notJson.toBase64() + "\"}") << true
            << QStringLiteral("中间件响应解密失败: Exception: 中间件响应解密成功但 JSON 解析失败（密文16B）: *");
        QTest::newRow("plaintext not UTF-8")
            << ("{\"_\":\"" + notUtf8.toBase64() + "\"}") << true
            << QStringLiteral("中间件响应解密失败: Exception: 中间件响应解密成功但 JSON 解析失败（密文16B）: *");
        QTest::newRow("bad Base64") << QByteArray("{\"_\":\"@@@@\"}") << true
                                    << QStringLiteral("中间件响应解密失败: *");
        // Five Base64 characters leave one character over a group of four, a length no encoding
        // produces.
        QTest::newRow("impossible Base64 length")
            << QByteArray("{\"_\":\"abcde\"}") << true << QStringLiteral("中间件响应解密失败: *");
        // The truncated ciphertext is still valid Base64; the failure comes from the block length.
        QTest::newRow("partial block") << ("{\"_\":\"" + good.left(good.size() - 3).toBase64() + "\"}") << true
                                       << QStringLiteral("中间件响应解密失败: *");
        // "_" holds a number, not a string.
        QTest::newRow("_ not text") << QByteArray("{\"_\":5}") << true << QStringLiteral("中间件响应解密失败: *");
    }
    // Rows that need no IV remove the header, so the reply has no IV at all.
    void badRepliesRejected()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, withIv);
        QFETCH(QString, message);
        MiddlewareInterceptor mw(config());
        HttpResponse r = markedRaw(body);
        if (!withIv)
            r.headers.remove("X-Response-Token");
        const QString got = rejection(mw, r);
        // A prefix row needs text after the prefix as well, so a message with no detail fails.
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(got.startsWith(message.chopped(1)) && got.size() > message.size() - 1, qPrintable(got));
        else
            QCOMPARE(got, message);
    }

    // A plaintext that is not valid JSON is refused, and the message does not include any part of
    // it.
    void parseFailureDoesNotQuoteTheReply()
    {
        MiddlewareInterceptor mw(config());
        // The truncated JSON holds a token-like value that must not appear in the message.
        const QString got = rejection(mw, marked("{\"data\":{\"token\":\"SECRET-TOKEN-123\" oops"));
        QVERIFY2(got.startsWith(QStringLiteral("中间件响应解密失败: Exception: 中间件响应解密成功但 JSON 解析失败")),
                 qPrintable(got));
        // Checks that nothing from the reply body appears in the message.
        QVERIFY2(!got.contains(QLatin1String("SECRET")), qPrintable(got));
    }

    // A three-character IV is not 16 bytes, so decryption fails with the usual prefix.
    void wrongIvLengthRejected()
    {
        MiddlewareInterceptor mw(config());
        HttpResponse r = marked("{\"ret\":1}");
        // Replaces the valid IV in the response header, so the short value is the one used.
        r.headers.set("X-Response-Token", "abc");
        const QString got = rejection(mw, r);
        QVERIFY2(got.startsWith(QStringLiteral("中间件响应解密失败: ")), qPrintable(got));
    }

    // onError rethrows in every case. A decryptable error body is replaced by its plaintext,
    // keeping the status and kind. A body that will not decrypt is left as it was. Errors other
    // than a bad response pass through.
    void errorRepliesDecryptedWhenPossible()
    {
        MiddlewareInterceptor mw(config());
        // An encrypted error body that the interceptor should replace with its plaintext.
        HttpResponse reply = marked("{\"ret\":0,\"msg\":\"服务器内部错误\"}");
        reply.statusCode = 500;
        // The error carries the reply, which is how onError reaches the body.
        const HttpError error(HttpErrorKind::BadResponse, reply.request, QStringLiteral("status 500"), reply);
        try {
            awaitTask(mw.onError(error));
            QFAIL("the error must go on");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpErrorKind::BadResponse);
            QVERIFY(e.response());
            QCOMPARE(e.response()->statusCode, 500);
            QCOMPARE(toQString(parseJson(e.response()->body).at("msg")), QStringLiteral("服务器内部错误"));
        }

        // "@@@@" is not Base64, so decryption fails and the body must stay as it was.
        HttpResponse broken = markedRaw("{\"_\":\"@@@@\"}");
        broken.statusCode = 502;
        try {
            // Even though decryption fails, the original bad-response error must still be
            // rethrown.
            awaitTask(mw.onError(HttpError(HttpErrorKind::BadResponse, broken.request, {}, broken)));
            QFAIL("the error must go on");
        } catch (const HttpError &e) {
            QCOMPARE(e.response()->body, QByteArray("{\"_\":\"@@@@\"}"));
        }

        // A connection error has no reply to decrypt and must come back with its kind unchanged.
        try {
            awaitTask(mw.onError(HttpError(HttpErrorKind::ConnectionError, HttpRequest{})));
            QFAIL("the error must go on");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpErrorKind::ConnectionError);
        }
    }
};

QTEST_GUILESS_MAIN(TestMiddlewareInterceptor)
#include "tst_middleware_interceptor.moc"
