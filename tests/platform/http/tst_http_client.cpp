// Requests, interceptors and failure kinds of HttpClient against loopback
// servers.

#include "platform/http/http_client.h"
#include "platform/http/http_client_factory.h"
#include "support/http_test_wait.h"
#include "support/https_test_server.h"
#include "support/loopback_tls.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using nlohmann::ordered_json;

namespace {

// The '+', '/' and '=' must be percent-encoded in a query, and failureKinds searches error texts
// for "s3cr3t" to prove the token never leaks.
const QString kSecretToken = QStringLiteral("s3zn7i+A3cqe/jcr=");

// Records every hook call as "<name>:<hook>" into a shared log; optional
// behaviours for the tests below.
class _RecordingInterceptor : public HttpInterceptor {
public:
    _RecordingInterceptor(QString name, std::shared_ptr<QStringList> log)
        : m_name(std::move(name)), m_log(std::move(log))
    {
    }

    // When left unset, the request passes through unchanged; the same holds for editResponse.
    std::function<HttpRequest(HttpRequest)> editRequest;
    std::function<HttpResponse(HttpResponse)> editResponse;
    std::function<HttpResponse(HttpError)> handleError; // throw to pass on

    // Logs before editing, so the log records the order in which the client calls the hooks even
    // when an edit throws.
    QCoro::Task<HttpRequest> onRequest(HttpRequest request) override
    {
        m_log->append(m_name + QStringLiteral(":request"));
        if (editRequest)
            request = editRequest(std::move(request));
        co_return request;
    }
    QCoro::Task<HttpResponse> onResponse(HttpResponse response) override
    {
        m_log->append(m_name + QStringLiteral(":response"));
        if (editResponse)
            response = editResponse(std::move(response));
        co_return response;
    }
    // Without handleError, it rethrows the error it was given. The client then offers that error
    // to the next interceptor, as the "both pass on" row shows.
    QCoro::Task<HttpResponse> onError(HttpError error) override
    {
        m_log->append(m_name + QStringLiteral(":error"));
        if (handleError)
            co_return handleError(std::move(error));
        throw error;
    }

private:
    QString m_name;
    // Shared by every interceptor in a test, so one list records the order across all of them.
    std::shared_ptr<QStringList> m_log;
};

} // namespace

class TstHttpClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void getJsonWithDefaultHeaders_data();
    void getJsonWithDefaultHeaders();
    void postJsonBody();
    void queryEncoding_data();
    void queryEncoding();
    void interceptorOrderAndRewrite();
    void errorInterceptors_data();
    void errorInterceptors();
    void rejectedReplySkipsErrorHooks();
    void failureKinds_data();
    void failureKinds();
    void timeoutOverrides_data();
    void timeoutOverrides();
    void callOutlivesClient();
    void certificateTrust_data();
    void certificateTrust();
    void extraCaRedirects_data();
    void extraCaRedirects();
    void extraCaStaysOutOfTheProcessDefault();
    void sanitize_data();
    void sanitize();

private:
    // The 10 s limits are far above any route's delay, so only tests that lower them see timeouts.
    HttpClientOptions baseOptions() const
    {
        HttpClientOptions options;
        options.baseUrl = m_server.url(QString());
        options.connectTimeoutMs = 10000;
        options.receiveTimeoutMs = 10000;
        return options;
    }

    // One HTTPS loopback server serves every test. Routes are set once in initTestCase and the
    // request log is cleared before each test.
    HttpsTestServer m_server{HttpsTestServer::Mode::Https};
};

void TstHttpClient::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
    // Trusts the test CA for the server's hosts in clients made after this. The tests that change
    // it reinstall this same setting.
    QVERIFY(HttpClientFactory::install(HttpsTestServer::caPem(), HttpsTestServer::certificateHosts()));
    QVERIFY(m_server.listen());

    m_server.route("GET", QStringLiteral("/api/v1/info"),
                   [](const TestHttpRequest &r) { return TestHttpReply::json(R"({"ret":1,"n":3,"r":1.5,"b":"x"})"); });
    m_server.route("POST", QStringLiteral("/api/v1/echo"),
                   [](const TestHttpRequest &r) { return TestHttpReply::json(r.body); });
    m_server.route(QStringLiteral("/status/500"), [](const TestHttpRequest &) {
        // The 500 carries a JSON body, so errorInterceptors can check that error hooks see the
        // server's reply.
        return TestHttpReply::json(R"({"ret":0,"msg":"服务器内部错误"})", 500);
    });
    m_server.route(QStringLiteral("/status/404"),
                   [](const TestHttpRequest &) { return TestHttpReply::text("nope", 404); });
    // Never answers, giving the receive timeout and the cancel rows something to wait on.
    m_server.route(QStringLiteral("/hang"), [](const TestHttpRequest &) {
        TestHttpReply r;
        r.hang = true;
        return r;
    });
    // Sends 100 of 4096 bytes and stops, so the receive limit must also cover gaps mid-body and
    // not only the wait for headers.
    m_server.route(QStringLiteral("/stall"), [](const TestHttpRequest &) {
        TestHttpReply r = TestHttpReply::text(QByteArray(4096, 'x'));
        r.stallAfterBytes = 100;
        return r;
    });
    // The 300 ms delay sits between the 100 ms and 10000 ms limits used in timeoutOverrides.
    m_server.route(QStringLiteral("/slow"), [](const TestHttpRequest &) {
        TestHttpReply r = TestHttpReply::text("late");
        r.delayMs = 300;
        return r;
    });
    // Any unrouted path is echoed back as text. This is what the interceptor test decrypts and
    // what queryEncoding's /q hits.
    m_server.setFallback([](const TestHttpRequest &r) { return TestHttpReply::text(r.path.toUtf8()); });
}

// Makes lastRequest() refer to the current test only.
void TstHttpClient::init() { m_server.clearRequests(); }

void TstHttpClient::getJsonWithDefaultHeaders_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("serverPath");
    QTest::newRow("base without slash") << QString() << QStringLiteral("/api/v1/info")
                                        << QStringLiteral("/api/v1/info");
    QTest::newRow("base with slash") << QStringLiteral("/") << QStringLiteral("/api/v1/info")
                                     << QStringLiteral("/api/v1/info");
    // A relative path goes under the base folder even without a trailing slash: "/api" plus
    // "v1/info" becomes "/api/v1/info".
    QTest::newRow("base with folder") << QStringLiteral("/api") << QStringLiteral("v1/info")
                                      << QStringLiteral("/api/v1/info");
    // "ABS" is swapped below for the server root, making the path a full URL that ignores the
    // "/elsewhere" base.
    QTest::newRow("absolute path wins") << QStringLiteral("/elsewhere") << QStringLiteral("ABS/api/v1/info")
                                        << QStringLiteral("/api/v1/info");
}

void TstHttpClient::getJsonWithDefaultHeaders()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, serverPath);
    const QString root = m_server.url(QString()).toString();
    if (path.startsWith(QStringLiteral("ABS")))
        path = root + path.mid(3);

    HttpClientOptions options;
    options.baseUrl = QUrl(root + base);
    options.headers.set("User-Agent", "quib/1.0.0");
    options.headers.set("X-Default", "d");
    options.connectTimeoutMs = 10000;
    options.receiveTimeoutMs = 20000;
    HttpClient client(options);

    HttpRequest request;
    request.path = path;
    request.headers.set("x-default", "overridden"); // request headers win, any case
    const HttpOutcome out = awaitHttp(client.send(request));
    // On failure, prints the HttpError text or, for any other exception, otherError.
    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    QCOMPARE(out.response->statusCode, 200);
    QCOMPARE(out.response->header("content-type"), QByteArray("application/json"));
    const ordered_json body = out.response->json();
    // 3 must stay an integer and 1.5 a real after parsing.
    QVERIFY(body["n"].is_number_integer());
    QVERIFY(body["r"].is_number_float());
    QCOMPARE(body["b"].get<std::string>(), std::string("x"));

    const TestHttpRequest seen = m_server.lastRequest();
    QCOMPARE(seen.path, serverPath);
    QCOMPARE(seen.header("User-Agent"), QByteArray("quib/1.0.0"));
    QCOMPARE(seen.header("X-Default"), QByteArray("overridden"));
    // The client adds no Cookie header of its own.
    QVERIFY(seen.header("Cookie").isEmpty());
}

void TstHttpClient::postJsonBody()
{
    HttpClient client(baseOptions());
    // r is 2.0 so that a real with no fraction must stay real. dump() prints 2.0, and an integer 2
    // would make the dumps differ.
    const ordered_json payload = {{"email", "a@b.c"}, {"n", 1}, {"r", 2.0}, {"z", nullptr}};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), kSecretToken);
    const HttpOutcome out = awaitHttp(client.post(QStringLiteral("/api/v1/echo"), payload, query));
    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    // Key order and int/real kept through the round trip.
    QCOMPARE(out.response->json().dump(), payload.dump());
    const TestHttpRequest seen = m_server.lastRequest();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
    // queryValue decodes, so the token's '+', '/' and '=' arrive as the same value.
    QCOMPARE(seen.queryValue(QStringLiteral("token")), kSecretToken);
}

void TstHttpClient::queryEncoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("wire");
    // '+' is sent as %2B because a bare '+' in a query is commonly read as a space.
    QTest::newRow("plus stays plus") << QStringLiteral("a+b") << QByteArray("a%2Bb");
    QTest::newRow("space") << QStringLiteral("a b") << QByteArray("a%20b");
    QTest::newRow("delimiters") << QStringLiteral("x&y=z") << QByteArray("x%26y%3Dz");
    QTest::newRow("base64 token") << QStringLiteral("ab/c+d==") << QByteArray("ab%2Fc%2Bd%3D%3D");
    // The character is sent as its UTF-8 bytes, each percent-encoded.
    QTest::newRow("chinese") << QStringLiteral("中") << QByteArray("%E4%B8%AD");
    QTest::newRow("hash and percent") << QStringLiteral("#%") << QByteArray("%23%25");
}

void TstHttpClient::queryEncoding()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, wire);
    HttpClient client(baseOptions());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("k"), value);
    query.addQueryItem(QStringLiteral("token"), QStringLiteral("t"));
    // The path brings its own query. Added items follow it in insertion order, for example
    // "fixed=1&k=a%2Bb&token=t".
    const HttpOutcome out = awaitHttp(client.get(QStringLiteral("/q?fixed=1"), query));
    QVERIFY(out.response);
    const TestHttpRequest seen = m_server.lastRequest();
    QCOMPARE(seen.rawQuery, QByteArray("fixed=1&k=") + wire + "&token=t");
    QCOMPARE(seen.queryValue(QStringLiteral("k")), value);
}

void TstHttpClient::interceptorOrderAndRewrite()
{
    auto log = std::make_shared<QStringList>();
    auto first = std::make_shared<_RecordingInterceptor>(QStringLiteral("first"), log);
    auto second = std::make_shared<_RecordingInterceptor>(QStringLiteral("second"), log);
    // The first hides path and query behind another path, like an envelope.
    first->editRequest = [](HttpRequest r) {
        // fullUrl() joins base, path and query, so the hidden text is
        // "/api/v1/getuserinfo?token=a%2Bb" before hex encoding.
        const QString hidden = r.fullUrl().path() + QLatin1Char('?') + r.fullUrl().query(QUrl::FullyEncoded);
        QUrl moved = r.url;
        moved.setPath(QStringLiteral("/hidden/") + QString::fromLatin1(hidden.toUtf8().toHex()));
        moved.setQuery(QString());
        r.url = moved;
        // Both the URL's query and r.query are cleared, or the token would still be sent beside
        // the hidden path.
        r.query.clear();
        r.headers.set("X-Trace-Id", "iv");
        // extra holds metadata that is never sent, and the response's request copy still carries
        // it.
        r.extra.insert(QStringLiteral("_mwIv"), QStringLiteral("iv"));
        return r;
    };
    second->editRequest = [](HttpRequest r) {
        // Sees the first one's work.
        r.headers.set("X-Second-Saw", r.extra.value(QStringLiteral("_mwIv")).toString().toUtf8());
        return r;
    };
    // The server's fallback answers with the path as text. This hook wraps it as {"decrypted":
    // path} before second sees the body.
    first->editResponse = [](HttpResponse r) {
        r.setJsonBody(ordered_json{{"decrypted", r.text().toStdString()}});
        return r;
    };
    second->editResponse = [](HttpResponse r) {
        auto json = r.json();
        json["second"] = json.contains("decrypted");
        r.setJsonBody(json);
        return r;
    };
    HttpClient client(baseOptions());
    client.addInterceptor(first);
    client.addInterceptor(second);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QStringLiteral("a+b"));
    const HttpOutcome out = awaitHttp(client.get(QStringLiteral("/api/v1/getuserinfo"), query));
    QVERIFY(out.response);
    // Response hooks run in the same order as request hooks, first before second, not reversed.
    QCOMPARE(*log, (QStringList{"first:request", "second:request", "first:response", "second:response"}));

    const TestHttpRequest seen = m_server.lastRequest();
    const QString expectedHidden = QStringLiteral("/api/v1/getuserinfo?token=a%2Bb");
    QCOMPARE(seen.path, QStringLiteral("/hidden/") + QString::fromLatin1(expectedHidden.toUtf8().toHex()));
    // An empty raw query proves the token went only inside the hex path.
    QVERIFY(seen.rawQuery.isEmpty());
    QCOMPARE(seen.header("X-Trace-Id"), QByteArray("iv"));
    QCOMPARE(seen.header("X-Second-Saw"), QByteArray("iv"));

    const ordered_json body = out.response->json();
    QCOMPARE(body["decrypted"].get<std::string>(), seen.path.toStdString());
    QCOMPARE(body["second"].get<bool>(), true);
    // The reply carries the request as sent, metadata included.
    QCOMPARE(out.response->request.extra.value(QStringLiteral("_mwIv")).toString(), QStringLiteral("iv"));
}

void TstHttpClient::errorInterceptors_data()
{
    QTest::addColumn<QString>("firstDoes");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<QString>("expectedMessage");
    // When every hook passes the error on, the client's own message for status 500 reaches the
    // caller.
    QTest::newRow("both pass on") << QStringLiteral("pass") << QStringList{"first:error", "second:error"} << false
                                  << QStringLiteral("服务器返回状态码 500");
    // Returning a response stops the chain: second's onError never runs and no response hooks run
    // either.
    QTest::newRow("first resolves") << QStringLiteral("resolve") << QStringList{"first:error"} << true << QString();
    // A thrown replacement is passed on to second, and its message is the one the caller sees.
    QTest::newRow("first replaces error") << QStringLiteral("replace") << QStringList{"first:error", "second:error"}
                                          << false << QStringLiteral("替换的错误");
}

void TstHttpClient::errorInterceptors()
{
    QFETCH(QString, firstDoes);
    QFETCH(QStringList, expectedLog);
    QFETCH(bool, resolved);
    QFETCH(QString, expectedMessage);

    auto log = std::make_shared<QStringList>();
    auto first = std::make_shared<_RecordingInterceptor>(QStringLiteral("first"), log);
    auto second = std::make_shared<_RecordingInterceptor>(QStringLiteral("second"), log);
    std::optional<QByteArray> bodySeenByFirst;
    first->handleError = [&](HttpError e) -> HttpResponse {
        bodySeenByFirst = e.response() ? e.response()->body : QByteArray("<none>");
        if (firstDoes == QLatin1String("resolve")) {
            // Copies the attached 500 reply and turns it into a success.
            HttpResponse r = *e.response();
            r.statusCode = 200;
            r.setJsonBody(ordered_json{{"resolved", true}});
            return r;
        }
        if (firstDoes == QLatin1String("replace"))
            throw HttpError(HttpErrorKind::BadResponse, e.request(), QStringLiteral("替换的错误"), e.response());
        throw e;
    };
    HttpClient client(baseOptions());
    client.addInterceptor(first);
    client.addInterceptor(second);

    const HttpOutcome out = awaitHttp(client.get(QStringLiteral("/status/500")));
    // No ":response" entries appear, because a 500 goes to the error hooks instead of the response
    // hooks.
    QCOMPARE(*log, QStringList({"first:request", "second:request"}) + expectedLog);
    QVERIFY(bodySeenByFirst);
    QCOMPARE(QString::fromUtf8(*bodySeenByFirst), QStringLiteral(R"({"ret":0,"msg":"服务器内部错误"})"));
    if (resolved) {
        QVERIFY(out.response);
        QCOMPARE(out.response->json()["resolved"].get<bool>(), true);
        return;
    }
    QVERIFY(out.error);
    QCOMPARE(out.error->kind(), HttpErrorKind::BadResponse);
    QCOMPARE(out.error->message().value_or(QString()), expectedMessage);
    QVERIFY(out.error->response());
    QCOMPARE(out.error->response()->statusCode, 500);
    QCOMPARE(out.error->response()->json()["msg"].get<std::string>(), std::string("服务器内部错误"));
}

void TstHttpClient::rejectedReplySkipsErrorHooks()
{
    auto log = std::make_shared<QStringList>();
    auto first = std::make_shared<_RecordingInterceptor>(QStringLiteral("first"), log);
    auto second = std::make_shared<_RecordingInterceptor>(QStringLiteral("second"), log);
    first->editResponse = [](HttpResponse r) -> HttpResponse {
        // A response hook that throws turns a 200 into BadResponse.
        throw HttpError(HttpErrorKind::BadResponse, r.request, QStringLiteral("请先登录"), r);
    };
    HttpClient client(baseOptions());
    client.addInterceptor(first);
    client.addInterceptor(second);
    const HttpOutcome out = awaitHttp(client.get(QStringLiteral("/api/v1/info")));
    QVERIFY(out.error);
    QCOMPARE(out.error->kind(), HttpErrorKind::BadResponse);
    QCOMPARE(*out.error->message(), QStringLiteral("请先登录"));
    QCOMPARE(out.error->response()->statusCode, 200);
    // Once a response hook throws, second's response hook and every error hook are skipped.
    QCOMPARE(*log, (QStringList{"first:request", "second:request", "first:response"}));
}

void TstHttpClient::failureKinds_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("kind");
    // Kinds are stored as int so the enum needs no metatype registration for the table.
    QTest::addColumn<int>("status"); // of the attached reply, 0 = none

    QTest::newRow("connection refused") << QStringLiteral("refused") << int(HttpErrorKind::ConnectionError) << 0;
    QTest::newRow("tls never answers") << QStringLiteral("silent") << int(HttpErrorKind::ConnectionTimeout) << 0;
    QTest::newRow("no reply headers") << QStringLiteral("/hang") << int(HttpErrorKind::ReceiveTimeout) << 0;
    QTest::newRow("stall mid-body") << QStringLiteral("/stall") << int(HttpErrorKind::ReceiveTimeout) << 0;
    QTest::newRow("status 500") << QStringLiteral("/status/500") << int(HttpErrorKind::BadResponse) << 500;
    QTest::newRow("status 404") << QStringLiteral("/status/404") << int(HttpErrorKind::BadResponse) << 404;
    QTest::newRow("cancelled") << QStringLiteral("cancel") << int(HttpErrorKind::Cancelled) << 0;
    QTest::newRow("cancelled before start") << QStringLiteral("precancel") << int(HttpErrorKind::Cancelled) << 0;
}

void TstHttpClient::failureKinds()
{
    QFETCH(QString, target);
    QFETCH(int, kind);
    QFETCH(int, status);

    // Declared outside the branches so it keeps listening while the request runs.
    QTcpServer silent; // accepts TCP, never speaks TLS
    QString path = target;
    HttpRequest request;
    if (target == QLatin1String("refused")) {
        QTcpServer closed;
        // Port 0 takes a free port, and closing it right away makes connecting to it refused. The
        // URL holds the token and "bluebird" so any leak of it shows up in the text checks.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        path = QStringLiteral("https://127.0.0.1:%1/sumapi/%2/bluebird").arg(port).arg(kSecretToken);
    } else if (target == QLatin1String("silent")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // TCP connects but the TLS handshake never completes, so the 500 ms connect limit ends it
        // as ConnectionTimeout.
        path = QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort());
    } else if (target == QLatin1String("cancel") || target == QLatin1String("precancel")) {
        path = QStringLiteral("/hang");
        HttpCancelToken token;
        // The request, and the timer's copy of the token, must share the cancel state, since
        // cancelling a copy has to end this request.
        request.cancelToken = token;
        if (target == QLatin1String("precancel"))
            token.cancel();
        else
            QTimer::singleShot(200, this, [token]() mutable { token.cancel(); });
    }

    HttpClientOptions options;
    options.baseUrl = m_server.url(QString());
    // Only the silent row waits for the connect limit; the others must connect.
    options.connectTimeoutMs = target == QLatin1String("silent") ? 500 : 10000;
    options.receiveTimeoutMs = 500;
    HttpClient client(options);
    request.path = path;
    request.query.addQueryItem(QStringLiteral("token"), kSecretToken);

    const HttpOutcome out = awaitHttp(client.send(request));
    QVERIFY2(out.error, qPrintable(out.otherError));
    QCOMPARE(int(out.error->kind()), kind);
    // Only the BadResponse rows carry a server reply.
    QCOMPARE(out.error->response().has_value(), status != 0);
    if (status)
        QCOMPARE(out.error->response()->statusCode, status);
    // No URL and no token in any text of the failure.
    const QString texts = QString::fromUtf8(out.error->what()) + out.error->message().value_or(QString());
    QVERIFY2(!texts.contains(QStringLiteral("://")), qPrintable(texts));
    QVERIFY2(!texts.contains(QStringLiteral("s3cr3t")), qPrintable(texts));
    QVERIFY2(!texts.contains(QStringLiteral("bluebird")), qPrintable(texts));
    // Every failure kind carries a message, even those where the server never answered.
    QVERIFY(out.error->message().has_value());
}

void TstHttpClient::timeoutOverrides_data()
{
    QTest::addColumn<int>("clientReceiveMs");
    QTest::addColumn<int>("requestReceiveMs"); // -1 = not set
    QTest::addColumn<bool>("ok");
    // /slow answers after 300 ms
    QTest::newRow("client limit hit") << 100 << -1 << false;
    QTest::newRow("request widens the limit") << 100 << 10000 << true;
    QTest::newRow("request narrows the limit") << 10000 << 100 << false;
    QTest::newRow("request turns the limit off") << 100 << 0 << true;
}

void TstHttpClient::timeoutOverrides()
{
    QFETCH(int, clientReceiveMs);
    QFETCH(int, requestReceiveMs);
    QFETCH(bool, ok);
    HttpClientOptions options = baseOptions();
    options.receiveTimeoutMs = clientReceiveMs;
    HttpClient client(options);
    HttpRequest request;
    request.path = QStringLiteral("/slow");
    // -1 leaves the field unset so the client's limit applies; 0 turns the limit off.
    if (requestReceiveMs >= 0)
        request.receiveTimeoutMs = requestReceiveMs;
    const HttpOutcome out = awaitHttp(client.send(request));
    if (ok) {
        QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
        QCOMPARE(out.response->text(), QStringLiteral("late"));
    } else {
        QVERIFY(out.error);
        QCOMPARE(out.error->kind(), HttpErrorKind::ReceiveTimeout);
    }
}

void TstHttpClient::callOutlivesClient()
{
    auto client = std::make_unique<HttpClient>(baseOptions());
    auto log = std::make_shared<QStringList>();
    client->addInterceptor(std::make_shared<_RecordingInterceptor>(QStringLiteral("i"), log));
    // The task is made before the client is destroyed. The test requires it to finish and still
    // run the interceptor's hooks afterwards.
    QCoro::Task<HttpResponse> call = client->get(QStringLiteral("/slow"));
    client.reset(); // e.g. a fresh per-attempt client going out of scope
    const HttpOutcome out = awaitHttp(std::move(call));
    QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
    QCOMPARE(out.response->text(), QStringLiteral("late"));
    QCOMPARE(*log, (QStringList{"i:request", "i:response"}));
}

void TstHttpClient::certificateTrust_data()
{
    // The extra CA (whose key may be public) counts only for the hosts given
    // with it; any other host it signed is refused.
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<QStringList>("caHosts");
    QTest::addColumn<bool>("useLocalhost");
    QTest::addColumn<bool>("ok");
    const QStringList both = HttpsTestServer::certificateHosts();
    QTest::newRow("unknown CA, ip") << false << both << false << false;
    QTest::newRow("unknown CA, localhost") << false << both << true << false;
    QTest::newRow("extra CA, ip") << true << both << false << true;
    QTest::newRow("extra CA, localhost") << true << both << true << true;
    QTest::newRow("extra CA for the ip, asked by name") << true << QStringList{"127.0.0.1"} << true << false;
    QTest::newRow("extra CA for the name, asked by ip") << true << QStringList{"localhost"} << false << false;
    // Hosts given with the CA match the URL's host whatever their letter case.
    QTest::newRow("host names in any case") << true << QStringList{"LocalHost"} << true << true;
    QTest::newRow("extra CA for no host") << true << QStringList{} << false << false;
}

void TstHttpClient::certificateTrust()
{
    QFETCH(bool, trustTestCa);
    QFETCH(QStringList, caHosts);
    QFETCH(bool, useLocalhost);
    QFETCH(bool, ok);
    // The unknown-CA rows install an empty PEM and expect BadCertificate.
    QVERIFY(HttpClientFactory::install(trustTestCa ? HttpsTestServer::caPem() : QByteArray(), caHosts));
    // Built after install so it uses this row's trust, and given a full URL so it needs no base.
    HttpClient client;
    const HttpOutcome out =
        awaitHttp(client.get(m_server.url(QStringLiteral("/api/v1/info"), useLocalhost).toString()));
    // Restores the default before any check can return early, so later tests see the standard
    // install.
    QVERIFY(HttpClientFactory::install(HttpsTestServer::caPem(), HttpsTestServer::certificateHosts()));
    if (ok) {
        QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
        return;
    }
    QVERIFY(out.error);
    QCOMPARE(out.error->kind(), HttpErrorKind::BadCertificate);
    // The certificate failure text must not reveal the URL.
    QVERIFY(!out.error->toString().contains(QStringLiteral("://")));
}

void TstHttpClient::extraCaRedirects_data()
{
    // A redirect keeps the first request's TLS set-up, so with the extra CA
    // in it the next host must be one the CA is trusted for as well.
    QTest::addColumn<QStringList>("caHosts");
    QTest::addColumn<bool>("ok");
    QTest::newRow("to another trusted host") << HttpsTestServer::certificateHosts() << true;
    QTest::newRow("to a host the CA is not trusted for") << QStringList{"127.0.0.1"} << false;
}

void TstHttpClient::extraCaRedirects()
{
    QFETCH(QStringList, caHosts);
    QFETCH(bool, ok);
    // Captures this so the Location is built from the server's URL each time /hop is hit.
    m_server.route(QStringLiteral("/hop"), [this](const TestHttpRequest &) {
        TestHttpReply r = TestHttpReply::text("moved", 302);
        r.header("Location", m_server.url(QStringLiteral("/api/v1/info"), /*useLocalhost=*/true).toEncoded());
        return r;
    });
    // The first request goes to the base URL's host and the redirect to localhost, so both hosts
    // must be among caHosts.
    QVERIFY(HttpClientFactory::install(HttpsTestServer::caPem(), caHosts));
    HttpClient client(baseOptions());
    const HttpOutcome out = awaitHttp(client.get(QStringLiteral("/hop")));
    QVERIFY(HttpClientFactory::install(HttpsTestServer::caPem(), HttpsTestServer::certificateHosts()));
    // Tells whether the redirect was followed all the way to the target.
    const bool reachedTarget = m_server.lastRequest().path == QLatin1String("/api/v1/info");
    if (ok) {
        QVERIFY2(out.response, qPrintable(out.error ? out.error->toString() : out.otherError));
        QVERIFY(reachedTarget);
        return;
    }
    QVERIFY(out.error);
    // A redirect refused this way comes back as BadResponse, and the target is never requested.
    QCOMPARE(out.error->kind(), HttpErrorKind::BadResponse);
    QVERIFY(!reachedTarget);
}

void TstHttpClient::extraCaStaysOutOfTheProcessDefault()
{
    // A TLS client made outside the factory (any library's own) gets the
    // process default, which never carries the extra CA.
    QVERIFY(HttpClientFactory::install(HttpsTestServer::caPem(), HttpsTestServer::certificateHosts()));
    QSslSocket socket;
    QSignalSpy refused(&socket, &QSslSocket::sslErrors);
    QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
    // This socket has no extra CA, so the handshake should fail. The wait ends at the first
    // sslErrors or encrypted signal, or after 10 s.
    socket.connectToHostEncrypted(QStringLiteral("localhost"), m_server.port());
    QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty() || !encrypted.isEmpty(), 10000);
    // Only the absence of encrypted is checked, so the outcome is either refused or never
    // encrypted.
    QVERIFY(encrypted.isEmpty());
}

void TstHttpClient::sanitize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("qt transfer error")
        << QStringLiteral(
               "Error transferring https://h.example/sumapi/TOK/bluebird?token=x - server replied: Not Found")
        << QStringLiteral("Error transferring <url> - server replied: Not Found");
    QTest::newRow("bare query") << QStringLiteral("bad /api/v1/x?token=abc here")
                                << QStringLiteral("bad /api/v1/x here");
    QTest::newRow("plain text") << QStringLiteral("Connection refused") << QStringLiteral("Connection refused");
    // Plain text loses everything from '?' on, so "确定吗?请重试" becomes "确定吗".
    QTest::newRow("panel text with question mark") << QStringLiteral("确定吗?请重试") << QStringLiteral("确定吗");
}

void TstHttpClient::sanitize()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(HttpError::sanitize(input), output);
    // An interceptor's message stays as given; the log forms lose any URL.
    HttpError error(HttpErrorKind::Unknown, HttpRequest{}, input);
    QCOMPARE(*error.message(), input);
    QVERIFY(!QString::fromUtf8(error.what()).contains(QStringLiteral("://")));
    QVERIFY(!error.toString().contains(QStringLiteral("://")));
    QVERIFY(error.toString().endsWith(
        input.contains(QStringLiteral("://")) ? output.section(QStringLiteral("<url>"), -1) : input));
}

QTEST_GUILESS_MAIN(TstHttpClient)
#include "tst_http_client.moc"
