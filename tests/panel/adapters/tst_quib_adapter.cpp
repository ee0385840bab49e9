// The panel adapter end to end: through the middleware host of the stand-in
// service over HTTPS (its CA trusted as the extra CA), plus the envelope
// check on its own.

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_client_factory.h"
#include "platform/preferences/preferences_store.h"
#include "support/fake_secret_store.h"
#include "support/loopback_tls.h"
#include "support/quib_adapter_access.h"
#include "support/standin_panel_fixture.h"
#include "support/standin_service.h"
#include "support/standin_wait.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Envelope = StandinService::EnvelopeFault;
// Registers EnvelopeFault with Qt's metatype system. QTest::addColumn<Envelope> in
// envelopeVariants_data needs this to hold it as a column type, so that data-driven test depends
// on this line.
Q_DECLARE_METATYPE(StandinService::EnvelopeFault)

namespace {

// Lets test data be written with single quotes. Every ' in the copy is turned into " before
// parsing, so "{'ret':1}" parses as {"ret":1}. Quotes inside string values are turned too, so no
// test value here may contain an apostrophe.
Json j(QByteArray text) { return parseJson(text.replace('\'', '"')); }

// "panel: <message>" for a PanelException, "http <kind>: <message>" for an
// HttpError, "" when the call succeeds.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    // Handlers are tried in order, so PanelException and HttpError are matched before the general
    // std::exception case, which yields "other: " plus what(). An exception not derived from
    // std::exception escapes to the test and fails it there.
    try {
        awaitTask(std::move(task));
        return {};
    } catch (const PanelException &e) {
        return QStringLiteral("panel: ") + e.message();
    } catch (const HttpError &e) {
        // A missing message becomes empty text, so an HttpError without one reads like "http
        // cancelled: ". The tests compare against this exact format, e.g. "http bad response: "
        // followed by the panel's msg.
        return QStringLiteral("http %1: %2").arg(httpErrorKindName(e.kind()), e.message().value_or(QString()));
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

// Each test runs against one long-lived fixture and a freshly built adapter, so login state,
// cached figures and routes set in one test must not be relied on in the next.
class TestQuibAdapter : public QObject {
    Q_OBJECT
private:
    // Started once in initTestCase and reset before every test in init. It holds the auth store,
    // the secret store, the remote config and the service that records every panel and middleware
    // request.
    StandinPanelFixture m_panel;
    // Replaced by init before each test. Tests that need a differently configured adapter build
    // their own local one instead.
    std::unique_ptr<QuibAdapter> m_adapter;

    QuibAdapter &adapter() { return *m_adapter; }

private Q_SLOTS:
    // Runs once before all tests. If the service cannot start, setup fails and no test case runs
    // against a half-started host.
    void initTestCase()
    {
        // Qt's test mode points standard locations at test-only directories, so whatever the
        // adapter or preferences write does not touch the user's real files.
        QStandardPaths::setTestModeEnabled(true);
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        QVERIFY(m_panel.start(QStringLiteral("K7pQ2xVn9LmR4tWz")));
    }

    void init()
    {
        // The reset happens before the adapter is built so the new adapter starts against cleared
        // logs and stores. The base URL gets one trailing slash on purpose so construction can
        // check that the adapter drops it.
        m_panel.reset();
        m_adapter = std::make_unique<QuibAdapter>(m_panel.store, m_panel.service->panelBaseUrl() + QLatin1Char('/'),
                                                  m_panel.config);
    }

    void construction()
    {
        // init passed the base URL with a trailing slash; the adapter keeps it without one. _url
        // joins a path that starts with "/" without doubling the slash.
        QCOMPARE(QuibAdapterTestAccess::baseUrl(adapter()), m_panel.service->panelBaseUrl());
        QCOMPARE(adapter()._url(QStringLiteral("/api/v1/login")),
                 m_panel.service->panelBaseUrl() + QStringLiteral("/api/v1/login"));
        QuibAdapter twice(m_panel.store, QStringLiteral("https://h.test//"), m_panel.config);
        QCOMPARE(QuibAdapterTestAccess::baseUrl(twice), QStringLiteral("https://h.test/"));

        // The adapter holds two clients with different settings. The panel client uses 10 s
        // connect and 20 s receive limits. The subscription client uses 30 s and 60 s and asks for
        // gzip or deflate bodies. Both send the same User-Agent.
        const HttpClientOptions &panel = QuibAdapterTestAccess::panelClient(adapter()).options();
        QCOMPARE(panel.headers.value("User-Agent"), QByteArray("quib/1.0.0"));
        QCOMPARE(panel.connectTimeoutMs, 10000);
        QCOMPARE(panel.receiveTimeoutMs, 20000);
        const HttpClientOptions &sub = QuibAdapterTestAccess::subscriptionClient(adapter()).options();
        QCOMPARE(sub.headers.value("Accept-Encoding"), QByteArray("gzip, deflate"));
        QCOMPARE(sub.headers.value("User-Agent"), QByteArray("quib/1.0.0"));
        QCOMPARE(sub.connectTimeoutMs, 30000);
        QCOMPARE(sub.receiveTimeoutMs, 60000);
        // With the fixture's config the adapter routes through the middleware. A new adapter has
        // no login data and an empty shop-id map until a login or backpack read fills them.
        QVERIFY(adapter().usesMiddleware());
        QVERIFY(!QuibAdapterTestAccess::loginData(adapter()));
        QVERIFY(QuibAdapterTestAccess::shopIdsByPlan(adapter()).isEmpty());
    }

    void signInAndReadTheAccountThroughTheMiddleware()
    {
        // The email is typed with surrounding spaces, yet the stored email equals demoEmail, while
        // the request body below still carries it exactly as typed. The adapter therefore
        // normalizes only what it keeps, not what it sends.
        awaitTask(adapter().login(QStringLiteral(" Demo@Orvex.test "), StandinService::demoPassword));
        QVERIFY(QuibAdapterTestAccess::loginData(adapter()));
        QCOMPARE(QuibAdapterTestAccess::loginEmail(adapter()), std::optional<QString>(StandinService::demoEmail));
        // A successful login writes the token under AuthStore::tokenKey and the email under
        // AuthStore::emailKey in the secret store. Later tests read the token back from there.
        const QString token = m_panel.secrets->entries().value(AuthStore::tokenKey);
        QVERIFY(!token.isEmpty());
        QCOMPARE(m_panel.secrets->entries().value(AuthStore::emailKey), StandinService::demoEmail);

        // The login went out disguised: hidden path, no query, IV header, body in the clear.
        QCOMPARE(m_panel.service->hiddenPaths(), QStringList{QStringLiteral("/login")});
        // The first middleware request is the login. It goes to a path under /exn2/user/ with no
        // query string and a 16-byte X-Trace-Id header. Its JSON body is readable by the service
        // as sent.
        const StandinRequest login = m_panel.service->middlewareRequests().at(0);
        QVERIFY(login.path.startsWith(QLatin1String("/exn2/user/")));
        QVERIFY(login.rawQuery.isEmpty());
        QCOMPARE(login.header("X-Trace-Id").size(), 16);
        QCOMPARE(login.header("User-Agent"), QByteArray("quib/1.0.0"));
        QVERIFY(parseJson(login.body).at("email") == Json(" Demo@Orvex.test "));

        // The subscription figures come from the login reply, without a request.
        const int before = m_panel.service->panelLog().size();
        const SubscribeInfo sub = awaitTask(adapter().getSubscribeInfo());
        QCOMPARE(m_panel.service->panelLog().size(), before);
        QCOMPARE(sub.planId, std::optional<std::int64_t>(21));
        QCOMPARE(sub.aliveIp, std::int64_t(0));
        // Any later read asks the panel: its figures may have changed since.
        StandinAccount &demo = *m_panel.service->account(StandinService::demoEmail);
        const std::int64_t quota = demo.transferEnable;
        demo.transferEnable = 500LL << 30;
        m_panel.service->clearLogs();
        const SubscribeInfo later = awaitTask(adapter().getSubscribeInfo());
        demo.transferEnable = quota;
        QCOMPARE(m_panel.service->panelLog(), QStringList{QStringLiteral("GET /api/v1/getuserinfo")});
        QCOMPARE(later.transferEnable, std::int64_t(500LL << 30));

        // The expiry is compared as seconds since the epoch of a local-time date, so the adapter
        // must read the panel's expiry in the local time zone. The last hidden path shows the
        // token travelling in the query as token=<token>.
        const UserInfo user = awaitTask(adapter().getUserInfo());
        QCOMPARE(user.email, StandinService::demoEmail);
        QCOMPARE(user.balance, std::int64_t(1999));
        QCOMPARE(user.planName, std::optional<QString>(QStringLiteral("标准套餐")));
        QCOMPARE(user.deviceLimit, std::int64_t(3));
        QCOMPARE(user.expiredAt,
                 std::optional<std::int64_t>(
                     QDateTime(QDate(2027, 6, 30), QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch()));
        QCOMPARE(m_panel.service->hiddenPaths().last(), QStringLiteral("/getuserinfo?token=") + token);

        // The backpack splits into one active plan and two standby entries; shopName keeps the
        // panel's text unchanged.
        const BackpackResult backpack = awaitTask(adapter().getBackpack());
        QVERIFY(backpack.active);
        QCOMPARE(backpack.active->shopName, QStringLiteral("🚀 高级套餐 · 年付"));
        QCOMPARE(backpack.standby.size(), 2);
    }

    // onLogout clears the in-memory login, email, subscription token and proxy rules, but not the
    // secret store. _token then falls back to the stored token, and subscription figures need a
    // getuserinfo request: aliveIp reads 1 from the panel instead of 0 from the login reply.
    void storedLoginAfterOnLogout()
    {
        awaitTask(adapter().login(StandinService::demoEmail, StandinService::demoPassword));
        // These members are set through the test access references only so that onLogout has
        // something to clear.
        QuibAdapterTestAccess::subscriptionToken(adapter()) = QStringLiteral("x");
        QuibAdapterTestAccess::subscriptionProxyRules(adapter()) = {QStringLiteral("a")};
        adapter().onLogout();
        QVERIFY(!QuibAdapterTestAccess::loginData(adapter()));
        QVERIFY(!QuibAdapterTestAccess::loginEmail(adapter()));
        QVERIFY(!QuibAdapterTestAccess::subscriptionToken(adapter()));
        QVERIFY(QuibAdapterTestAccess::subscriptionProxyRules(adapter()).isEmpty());
        // The stored token is used, and the subscription figures now come from the panel.
        QCOMPARE(awaitTask(adapter()._token()), m_panel.secrets->entries().value(AuthStore::tokenKey));
        m_panel.service->clearLogs();
        const SubscribeInfo sub = awaitTask(adapter().getSubscribeInfo());
        QCOMPARE(m_panel.service->panelLog(), QStringList{QStringLiteral("GET /api/v1/getuserinfo")});
        QCOMPARE(sub.aliveIp, std::int64_t(1));
        QVERIFY(sub.subscribeUrl.endsWith(QLatin1String("/bluebird")));
    }

    // With nothing stored, _token yields an empty string and the request still goes out with
    // "token=" and no value. The panel answers with its login-required reply, which surfaces as an
    // HttpError of kind bad response rather than a PanelException.
    void missingTokenSendsAnEmptyOne()
    {
        QCOMPARE(awaitTask(adapter()._token()), QString());
        QCOMPARE(failureOf(adapter().getUserInfo()), QStringLiteral("http bad response: 请先登录"));
        QCOMPARE(m_panel.service->hiddenPaths(), QStringList{QStringLiteral("/getuserinfo?token=")});
    }

    // A refused login forgets any earlier login held in memory but leaves the stored token and
    // email as they were. The panel's RefuseLogin fault produces the same message as a wrong
    // password.
    void refusedLogin()
    {
        awaitTask(adapter().login(StandinService::demoEmail, StandinService::demoPassword));
        const auto stored = m_panel.secrets->entries();
        QCOMPARE(failureOf(adapter().login(StandinService::demoEmail, QStringLiteral("wrong"))),
                 QStringLiteral("panel: 邮箱或者密码错误"));
        QVERIFY(!QuibAdapterTestAccess::loginData(adapter())); // the earlier login is forgotten in memory...
        QCOMPARE(m_panel.secrets->entries(), stored);          // ...and the storage is unchanged
        m_panel.service->setPanelFault(StandinService::PanelFault::RefuseLogin);
        QCOMPARE(failureOf(adapter().login(StandinService::demoEmail, StandinService::demoPassword)),
                 QStringLiteral("panel: 邮箱或者密码错误"));
    }

    // Rows whose failure ends in '*' are matched as prefixes. An empty or absent token gets its
    // own message. A missing or non-object data, a numeric token, and a ret sent as the text '1'
    // are all format errors: ret is not converted from text.
    void loginWithoutTokenStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("empty token") << QByteArray("{'ret':1,'data':{'token':''}}")
                                     << QStringLiteral("panel: 登录失败：未收到 token");
        QTest::newRow("no token") << QByteArray("{'ret':1,'data':{}}")
                                  << QStringLiteral("panel: 登录失败：未收到 token");
        QTest::newRow("data missing") << QByteArray("{'ret':1}") << QStringLiteral("panel: 面板响应格式错误: *");
        QTest::newRow("data a list") << QByteArray("{'ret':1,'data':[]}")
                                     << QStringLiteral("panel: 面板响应格式错误: *");
        QTest::newRow("token a number") << QByteArray("{'ret':1,'data':{'token':5}}")
                                        << QStringLiteral("panel: 面板响应格式错误: *");
        QTest::newRow("ret as text") << QByteArray("{'ret':'1','data':{'token':'t'}}")
                                     << QStringLiteral("panel: 面板响应格式错误: *");
    }
    // The login route is replaced by one that always returns the row's body. Whatever the failure,
    // the secret store must stay empty and no login data may be kept.
    void loginWithoutTokenStoresNothing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        const Json body = j(reply);
        m_panel.service->route("POST", QStringLiteral("/api/v1/login"),
                               [body](StandinPanelRequest &) { return StandinPanelReply::ok(body); });
        const QString got = failureOf(adapter().login(StandinService::demoEmail, StandinService::demoPassword));
        // chopped(1) removes the '*' marker, leaving the prefix the failure must start with.
        if (failure.endsWith(QLatin1Char('*')))
            QVERIFY2(got.startsWith(failure.chopped(1)), qPrintable(got));
        else
            QCOMPARE(got, failure);
        QVERIFY(m_panel.secrets->entries().isEmpty());
        QVERIFY(!QuibAdapterTestAccess::loginData(adapter()));
    }

    // A missing ret counts as 0. A msg, when present, is the whole failure text whatever ret is.
    // Without msg the text names ret, e.g. ret 2 gives "(ret=2)". A ret of 1.0 is rejected even
    // though it equals 1, and a non-text msg is rejected.
    void assertRet_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("ret 1 passes") << QByteArray("{'ret':1}") << QString();
        QTest::newRow("ret 0 with msg") << QByteArray("{'ret':0,'msg':'X'}") << QStringLiteral("X");
        QTest::newRow("msg without ret") << QByteArray("{'msg':'X'}") << QStringLiteral("X");
        QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral("请求失败（ret=0）");
        QTest::newRow("ret 2 without msg") << QByteArray("{'ret':2}") << QStringLiteral("请求失败（ret=2）");
        QTest::newRow("ret as real") << QByteArray("{'ret':1.0}") << QStringLiteral("面板响应格式错误: ret 不是整数");
        QTest::newRow("msg not text") << QByteArray("{'ret':0,'msg':[1]}")
                                      << QStringLiteral("面板响应格式错误: msg 不是文本");
    }
    // _assertRet is static, so it is called without an adapter. For a passing row got stays empty,
    // matching the empty failure. For a failing row text() must be "Exception: " followed by
    // message().
    void assertRet()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        QString got;
        try {
            QuibAdapter::_assertRet(j(reply));
        } catch (const PanelException &e) {
            got = e.message();
            QCOMPARE(e.text(), QStringLiteral("Exception: ") + got);
        }
        QCOMPARE(got, failure);
    }

    // A ret of -1 becomes an HttpError of kind bad response carrying the panel's msg, for any
    // route, so the message comes from the reply itself. Neither what() nor toString() may contain
    // the token, even though the token was in the request URL.
    void notLoggedInReplies()
    {
        awaitTask(adapter().login(StandinService::demoEmail, StandinService::demoPassword));
        const QString token = m_panel.secrets->entries().value(AuthStore::tokenKey);
        m_panel.service->setPanelFault(StandinService::PanelFault::RetMinusOne);
        try {
            awaitTask(adapter().getUserInfo());
            QFAIL("ret -1 must fail");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpErrorKind::BadResponse);
            QCOMPARE(e.message(), std::optional<QString>(QStringLiteral("请先登录")));
            // Tokens travel in URLs; no failure text carries one.
            QVERIFY(!QString::fromUtf8(e.what()).contains(token));
            QVERIFY(!e.toString().contains(token));
        }
        QCOMPARE(failureOf(adapter().getBackpack()), QStringLiteral("http bad response: 请先登录"));
        // The fault is cleared first so the route's own -1 reply is what the adapter sees.
        m_panel.service->setPanelFault(StandinService::PanelFault::None);
        m_panel.service->route("GET", QStringLiteral("/api/v1/backpack"), [](StandinPanelRequest &) {
            return StandinPanelReply::fail(QStringLiteral("登录已过期"), -1);
        });
        QCOMPARE(failureOf(adapter().getBackpack()), QStringLiteral("http bad response: 登录已过期"));
        // A reply without ret passes the interceptor; the envelope check then names 0.
        m_panel.service->route("GET", QStringLiteral("/api/v1/backpack"),
                               [](StandinPanelRequest &) { return StandinPanelReply::ok(Json::object()); });
        QCOMPARE(failureOf(adapter().getBackpack()), QStringLiteral("panel: 请求失败（ret=0）"));
    }

    // A 500 reply fails as bad response but keeps the response on the error: status 500 and a body
    // that parseJson reads directly to get msg.
    void serverErrorWithAnEncryptedBody()
    {
        m_panel.service->setPanelFault(StandinService::PanelFault::Http500);
        try {
            awaitTask(adapter().login(StandinService::demoEmail, StandinService::demoPassword));
            QFAIL("a 500 must fail");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpErrorKind::BadResponse);
            QVERIFY(e.response());
            QCOMPARE(e.response()->statusCode, 500);
            const Json body = parseJson(e.response()->body);
            QCOMPARE(toQString(body.at("msg")), QStringLiteral("服务器内部错误"));
        }
    }

    // The first three envelope variants must still log in. The others must fail with the
    // decryption-failure prefix. The not-JSON row also pins the nested message, including the 32B
    // ciphertext size the adapter reports.
    void envelopeVariants_data()
    {
        QTest::addColumn<Envelope>("fault");
        QTest::addColumn<QString>("failure"); // "" = works, else a prefix
        QTest::newRow("reply IV from the request") << Envelope::NoReplyIv << QString();
        QTest::newRow("unmarked plain reply") << Envelope::Plain << QString();
        QTest::newRow("marked reply without _") << Envelope::MarkedPlain << QString();
        QTest::newRow("bad Base64") << Envelope::BadBase64 << QStringLiteral("http bad response: 中间件响应解密失败: ");
        QTest::newRow("partial block") << Envelope::PartialBlock
                                       << QStringLiteral("http bad response: 中间件响应解密失败: ");
        QTest::newRow("plaintext not JSON")
            << Envelope::NotJson
            << QStringLiteral(
                   "http bad response: 中间件响应解密失败: Exception: 中间件响应解密成功但 JSON 解析失败（密文32B）: ");
        QTest::newRow("wrong key") << Envelope::WrongKey << QStringLiteral("http bad response: 中间件响应解密失败: ");
    }
    // The token is stored exactly when the row expects success, so a failed decryption never
    // leaves a token behind.
    void envelopeVariants()
    {
        QFETCH(Envelope, fault);
        QFETCH(QString, failure);
        m_panel.service->setEnvelopeFault(fault);
        const QString got = failureOf(adapter().login(StandinService::demoEmail, StandinService::demoPassword));
        if (failure.isEmpty())
            QCOMPARE(got, QString());
        else
            QVERIFY2(got.startsWith(failure), qPrintable(got));
        QCOMPARE(m_panel.secrets->contains(AuthStore::tokenKey), failure.isEmpty());
    }

    // A wrong type, a missing info or a user that is a list all give the generic format-error
    // prefix. A body that is not a JSON object gives its own fixed suffix.
    void wrongKindsFailClearly_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("quota as text") << QByteArray("{'ret':1,'info':{'user':{'transfer_enable':'many'}}}")
                                       << QStringLiteral("panel: 面板响应格式错误: ");
        QTest::newRow("no info") << QByteArray("{'ret':1}") << QStringLiteral("panel: 面板响应格式错误: ");
        QTest::newRow("user is a list") << QByteArray("{'ret':1,'info':{'user':[]}}")
                                        << QStringLiteral("panel: 面板响应格式错误: ");
        QTest::newRow("body a list") << QByteArray("[1,2]")
                                     << QStringLiteral("panel: 面板响应格式错误: 不是 JSON 对象");
        QTest::newRow("body a number") << QByteArray("5") << QStringLiteral("panel: 面板响应格式错误: 不是 JSON 对象");
    }
    void wrongKindsFailClearly()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        const Json body = j(reply);
        // The reply is built by hand with only its body set, so the adapter sees exactly the row's
        // JSON, including the list and number bodies.
        m_panel.service->route("GET", QStringLiteral("/api/v1/getuserinfo"), [body](StandinPanelRequest &) {
            StandinPanelReply r;
            r.body = body;
            return r;
        });
        const QString got = failureOf(adapter().getUserInfo());
        QVERIFY2(got.startsWith(failure), qPrintable(got));
    }

    // Registering the same email twice makes the panel refuse the second attempt. The captured
    // body shows the field names used: passwd for the password, code for the email code, aff_code
    // for the invite code.
    void registration()
    {
        RegisterParams p;
        p.email = QStringLiteral("new@orvex.test");
        p.password = QStringLiteral("pw-123456");
        QCOMPARE(failureOf(adapter().registerAccount(p)), QString());
        QVERIFY(m_panel.service->account(QStringLiteral("new@orvex.test")));
        QCOMPARE(failureOf(adapter().registerAccount(p)), QStringLiteral("panel: 邮箱已被注册"));

        Json seen;
        Json answer = j("{'ret':200}");
        // seen and answer are captured by reference, so the test can change the reply between
        // calls and inspect the last request body afterwards.
        m_panel.service->route("POST", QStringLiteral("/api/v1/auth/register"), [&](StandinPanelRequest &r) {
            seen = r.body;
            return StandinPanelReply::ok(answer);
        });
        p.inviteCode = QStringLiteral("INV1");
        p.emailCode = QStringLiteral("246810");
        // ret 200 is treated as success, so registration accepts both 1 and 200.
        QCOMPARE(failureOf(adapter().registerAccount(p)), QString()); // ret 200 is success too
        QVERIFY(seen == j("{'email':'new@orvex.test','passwd':'pw-123456','code':'246810','aff_code':'INV1'}"));
        p.inviteCode.reset();
        p.emailCode.reset();
        answer = j("{'ret':0}");
        QCOMPARE(failureOf(adapter().registerAccount(p)), QStringLiteral("panel: 注册失败"));
        // Reset optional codes are left out of the body entirely rather than sent empty. A ret of
        // 0 without msg gives the adapter's own registration-failure text.
        QVERIFY(!seen.contains("code") && !seen.contains("aff_code"));
        QVERIFY(m_panel.service->middlewareRequests().last().rawQuery.isEmpty()); // no token sent
    }

    // Without the reset flag the code request goes to /api/v1/auth/send; with it, to
    // /api/v1/password/reset. An unknown email fails with the panel's own message.
    void emailCodesAndReset()
    {
        QCOMPARE(failureOf(adapter().sendEmailVerifyCode(QStringLiteral("x@orvex.test"))), QString());
        QCOMPARE(m_panel.service->panelLog().last(), QStringLiteral("POST /api/v1/auth/send"));
        QCOMPARE(failureOf(adapter().sendEmailVerifyCode(StandinService::demoEmail, true)), QString());
        QCOMPARE(m_panel.service->panelLog().last(), QStringLiteral("POST /api/v1/password/reset"));
        QCOMPARE(failureOf(adapter().resetPassword(QStringLiteral("nobody@orvex.test"), QStringLiteral("1234"),
                                                   QStringLiteral("new-pass-1"))),
                 QStringLiteral("panel: 此邮箱不存在"));
        // The reset carries the code and the new password; the panel refuses a
        // wrong code, and a refused reset is a failure, not a success.
        QCOMPARE(failureOf(adapter().resetPassword(StandinService::demoEmail, QString(), QStringLiteral("new-pass-1"))),
                 QStringLiteral("panel: 验证码错误"));
        // A code of "1234" is accepted. Logging in with the new password proves the reset took
        // effect. The next call sets the demo password back so the account matches its starting
        // state.
        QCOMPARE(failureOf(adapter().resetPassword(StandinService::demoEmail, QStringLiteral("1234"),
                                                   QStringLiteral("new-pass-1"))),
                 QString());
        QCOMPARE(failureOf(adapter().login(StandinService::demoEmail, QStringLiteral("new-pass-1"))), QString());
        QCOMPARE(failureOf(adapter().resetPassword(StandinService::demoEmail, QStringLiteral("1234"),
                                                   StandinService::demoPassword)),
                 QString());

        // With both routes answering an empty object, each call falls back to the adapter's own
        // text. resetPassword gets the same text as a reset-mail send, since both answers come
        // from the reset route.
        m_panel.service->route("POST", QStringLiteral("/api/v1/auth/send"),
                               [](StandinPanelRequest &) { return StandinPanelReply::ok(Json::object()); });
        m_panel.service->route("POST", QStringLiteral("/api/v1/password/reset"),
                               [](StandinPanelRequest &) { return StandinPanelReply::ok(Json::object()); });
        QCOMPARE(failureOf(adapter().sendEmailVerifyCode(QStringLiteral("x@orvex.test"))),
                 QStringLiteral("panel: 发送失败"));
        QCOMPARE(failureOf(adapter().sendEmailVerifyCode(QStringLiteral("x@orvex.test"), true)),
                 QStringLiteral("panel: 重置邮件发送失败"));
        QCOMPARE(failureOf(adapter().resetPassword(QStringLiteral("x@orvex.test"), QStringLiteral("1"),
                                                   QStringLiteral("pw-123456"))),
                 QStringLiteral("panel: 重置邮件发送失败"));
    }

    // getQuickLoginUrl throws UnsupportedOperationException on every call, shown by calling it
    // twice. It never contacts the panel, so the log stays empty.
    void quickLoginUrlAlwaysFails()
    {
        for (int i = 0; i < 2; ++i) {
            try {
                awaitTask(adapter().getQuickLoginUrl());
                QFAIL("must fail");
            } catch (const UnsupportedOperationException &e) {
                QCOMPARE(e.message(), QStringLiteral("SSPanel 暂不支持一键登录 URL，待后续开发"));
            }
        }
        QVERIFY(m_panel.service->panelLog().isEmpty());
    }

    // onLogout is called after login() returns its task but before the task is awaited. The login
    // then ends as a cancelled HttpError, and neither in-memory login data nor a stored token
    // remains.
    void signOutDuringSignInKeepsItOut()
    {
        auto task = adapter().login(StandinService::demoEmail, StandinService::demoPassword);
        adapter().onLogout();
        QVERIFY(failureOf(std::move(task)).startsWith(QLatin1String("http cancelled")));
        QVERIFY(!QuibAdapterTestAccess::loginData(adapter()));
        QVERIFY(!m_panel.secrets->contains(AuthStore::tokenKey));
    }

    // awaitTask waits up to 60000 ms, longer than the panel client's 20 s receive limit, so the
    // client's ReceiveTimeout ends the call rather than the test's own wait.
    void hungPanelEndsWithTheReceiveTimeout()
    {
        // The panel client's own 20-second receive time-out ends the call.
        m_panel.service->setPanelFault(StandinService::PanelFault::Hang);
        try {
            awaitTask(adapter().getUserInfo(), 60000);
            QFAIL("a hung panel must fail");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpErrorKind::ReceiveTimeout);
        }
    }

    // The config is shared by pointer, yet refilling its middleware list after construction does
    // not switch the adapter over. usesMiddleware and the login route stay direct, which shows the
    // list is read only when the adapter is built.
    void middlewareListReadOnceAtConstruction()
    {
        // Built without middleware, against the plain panel API of the same host.
        auto config = std::make_shared<RemoteConfig>(m_panel.service->clientSettings());
        config->middlewareDomains.clear();
        QuibAdapter direct(m_panel.store, QStringLiteral("https://") + m_panel.service->apiDomain(), config);
        QVERIFY(!direct.usesMiddleware());
        config->middlewareDomains = {m_panel.service->apiDomain()};
        awaitTask(direct.login(StandinService::demoEmail, StandinService::demoPassword));
        QVERIFY(m_panel.service->middlewareRequests().isEmpty());
        QCOMPARE(m_panel.service->panelLog(), QStringList{QStringLiteral("POST /api/v1/login")});

        // A host that is not in the middleware list goes out as it is.
        QuibAdapter other(m_panel.store, QStringLiteral("https://") + m_panel.service->apiDomain(), m_panel.config);
        // usesMiddleware is true with the fixture's config, yet the request below adds nothing to
        // the middleware log, because the host is checked against the list per request.
        QVERIFY(other.usesMiddleware());
        awaitTask(other.getUserInfo());
        QVERIFY(m_panel.service->middlewareRequests().isEmpty());
    }
};

// Builds a QCoreApplication-based main with no GUI. The moc include that follows is required
// because Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestQuibAdapter)
#include "tst_quib_adapter.moc"
