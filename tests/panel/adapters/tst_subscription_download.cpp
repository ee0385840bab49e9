// The encrypted subscription end to end against the stand-in subscription
// server over HTTPS: both passes, the probe, the key, the faults, the cache of
// the last good text, and the server list built from it.

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/crypto/crypto.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_client_factory.h"
#include "platform/preferences/preferences_store.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "providers/base_providers.h"
#include "state/state.h"
#include "support/fake_secret_store.h"
#include "support/http_test_proxy.h"
#include "support/loopback_tls.h"
#include "support/quib_adapter_access.h"
#include "support/scripted_tunnel_service.h"
#include "support/standin_service.h"
#include "support/standin_subscription.h"
#include "support/standin_wait.h"

#include <QNetworkProxy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using Fault = StandinSubscriptionServer::Fault;
using CheckFault = StandinSubscriptionServer::CheckFault;
// Registers the two fault enums with the meta-type system so QTest can hold them in the
// failures_data columns and QFETCH can read them back in failures.
Q_DECLARE_METATYPE(StandinSubscriptionServer::Fault)
Q_DECLARE_METATYPE(StandinSubscriptionServer::CheckFault)

namespace {

// Salt that both the subscription server and the remote configuration start with; init sets the
// server back to it before each case, and decryption derives its expected key from it directly.
const QString kDefaultSalt = QStringLiteral("client-default-salt-0123456789abcdefghij");

// The message of a failed call ("" when it succeeds).
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    // Waits up to 60 seconds for the task and renders each exception kind with its own text
    // accessor, so any failure can be checked with a single QCOMPARE on a string. A success yields
    // an empty string, which is why callers check isEmpty to tell success from failure.
    try {
        awaitTask(std::move(task), 60000);
        return {};
    } catch (const PanelException &e) {
        return e.text();
    } catch (const HttpError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Listening on port 0 lets the system choose a free local port. Closing the server right away
// leaves that number with no listener, so a connection to it is refused;
// firstDomainUnreachableSecondAnswersDirectly uses it as the unreachable first domain.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Builds a body in the layout the adapter decrypts: the IV first, then the AES-CBC ciphertext,
// Base64-encoded together. With the false flag no padding is added, which is why each decryption
// row writes its own padding and supplies whole 16-byte blocks.
QByteArray sealed(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    return Crypto::base64Encode(iv + Crypto::aesCbcEncrypt(key, iv, plain, false)).toLatin1();
}

} // namespace

// initTestCase starts the panel service and the subscription server once for the whole run. init
// gives each case fresh secrets, preferences, auth store, configuration and adapter.
class TestSubscriptionDownload : public QObject {
    Q_OBJECT
private:
    // Holds each case's preferences and server-cache files; m_case numbers the file names so no
    // case reads files written by an earlier one.
    QTemporaryDir m_dir;
    std::unique_ptr<StandinService> m_service;
    std::unique_ptr<StandinSubscriptionServer> m_sub;
    std::shared_ptr<FakeSecretStore> m_secrets;
    std::shared_ptr<PreferencesStore> m_prefs;
    std::shared_ptr<AuthStore> m_store;
    std::shared_ptr<RemoteConfig> m_config;
    std::unique_ptr<QuibAdapter> m_adapter;
    // Incremented by init before each case and used in both file names.
    int m_case = 0;

    QuibAdapter &adapter() { return *m_adapter; }

    // Builds an adapter on the current store and configuration. failures calls it partway through
    // a case to get an adapter with no remembered good text while the login storage stays the
    // same. The oversized-body and login-change cases raise the second and fourth timing values to
    // 30000 for their slow replies.
    void newAdapter()
    {
        m_adapter = std::make_unique<QuibAdapter>(m_store, m_service->panelBaseUrl(), m_config);
        // Short enough for the hanging server; long enough for a loaded machine.
        adapter().subscriptionTiming = {4000, 4000, 4000, 4000, 3000};
    }

    // Logs in with the demo account. The login reply carries the subscription token, so later
    // downloads need no getuserinfo call unless a case clears loginData.
    void signIn() { awaitTask(adapter().login(StandinService::demoEmail, StandinService::demoPassword)); }

private Q_SLOTS:
    // Test mode points QStandardPaths at test locations instead of the user's own directories.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        QVERIFY(m_dir.isValid());
        BuildSettings base;
        base.middlewareKey = QStringLiteral("K7pQ2xVn9LmR4tWz");
        base.subscriptionSalt = kDefaultSalt;
        m_service = std::make_unique<StandinService>(base);
        QVERIFY(m_service->start());
        m_sub = std::make_unique<StandinSubscriptionServer>(*m_service);
        QVERIFY(m_sub->start());
        // Passes the service's extra CA PEM and named hosts to the client factory. This runs
        // before init builds any adapter, so every client the adapters create uses these settings.
        QVERIFY(HttpClientFactory::install(m_service->clientSettings().extraCaPem,
                                           m_service->clientSettings().namedHosts()));
    }

    // Resets every server setting a case may change: fault, probe fault, failNext counter, reply
    // delay, salt, per-token subscriptions and request counts. Each case therefore starts with the
    // demo subscription served correctly.
    void init()
    {
        // Each case starts and ends with no application-wide proxy, so a proxy can only come from
        // a client's own options, as in secondPassTakesTheNormalRoute.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        m_service->resetRoutes();
        m_service->clearLogs();
        m_sub->setFault(Fault::None);
        m_sub->setCheckFault(CheckFault::None);
        m_sub->failNext(0);
        m_sub->setReplyDelay(0);
        m_sub->setSalt(kDefaultSalt);
        m_sub->resetSubscriptions();
        m_sub->clearCounts();
        m_secrets = std::make_shared<FakeSecretStore>();
        // The pre-increment gives the first case p1.ini and servers1.bin; the next line reuses the
        // same number.
        m_prefs = std::make_shared<PreferencesStore>(m_dir.filePath(QStringLiteral("p%1.ini").arg(++m_case)));
        m_store = std::make_shared<AuthStore>(m_secrets, m_prefs, AuthStore::Clock{},
                                              m_dir.filePath(QStringLiteral("servers%1.bin").arg(m_case)));
        // The configuration comes from the subscription server's client settings, which are built
        // from the service's settings. Cases may then change its salt or domain list for
        // themselves.
        m_config = std::make_shared<RemoteConfig>(m_sub->clientSettings(m_service->clientSettings()));
        newAdapter();
    }

    void cleanup() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    // A full pass with the demo account: ten servers parsed from the decrypted text, the text
    // cached, no error kept, both rule lists filled, and the expected request headers sent.
    void demoAccountEndToEnd()
    {
        signIn();
        const ServerListResult result = awaitTask(adapter().getServers());
        QCOMPARE(result.servers.size(), 10);
        QCOMPARE(result.servers.at(0).name, QStringLiteral("🇭🇰 香港 01 | SS"));
        QCOMPARE(result.servers.at(0).password, std::optional<QString>(QStringLiteral("012345")));
        QVERIFY(result.servers.at(4).isReality());
        // The cached value must be the server's demo plaintext exactly, so the cache holds
        // decrypted text and not the Base64 body.
        QCOMPARE(QuibAdapterTestAccess::cachedSubscription(adapter()),
                 std::optional<QString>(QString::fromUtf8(StandinSubscriptionServer::demoSubscription())));
        QVERIFY(!QuibAdapterTestAccess::lastSubscriptionError(adapter()));
        QCOMPARE(QuibAdapterTestAccess::subscriptionDirectRules(adapter()).size(), 6);
        QCOMPARE(QuibAdapterTestAccess::subscriptionProxyRules(adapter()).size(), 5);
        // The server records the headers of the last request, so this checks what the adapter sent
        // on the subscription download.
        QCOMPARE(m_sub->lastUserAgent(), QByteArray("quib/1.0.0"));
        QCOMPARE(m_sub->lastAcceptEncoding(), QByteArray("gzip, deflate"));
        // The token came with the login: the panel was not asked for it.
        QVERIFY(!m_service->panelLog().contains(QStringLiteral("GET /api/v1/getuserinfo")));
        // A zero probe count shows that a first-pass success never triggers the connectivity
        // check.
        QCOMPARE(m_sub->checkRequestCount(), 0);
    }

    // Both sides switch to the configuration's salt. The server no longer uses kDefaultSalt, so a
    // non-empty result shows the key came from encryptSalt in the remote configuration.
    void saltOfTheRemoteConfigurationWins()
    {
        signIn();
        m_config->encryptSalt = StandinService::configSalt();
        m_sub->setSalt(StandinService::configSalt());
        QVERIFY(!awaitTask(adapter().getEncryptedSubscription()).isEmpty());
    }

    // Clearing loginData removes the token that came with the login, so the adapter must ask the
    // panel for it. Two downloads with one getuserinfo call in the log show that the fetched token
    // is kept. Logging out then drops both the token and the cached text.
    void tokenAskedOncePerLogin()
    {
        signIn();
        QuibAdapterTestAccess::loginData(adapter()).reset(); // a login restored from storage carries no login reply
        QVERIFY(!awaitTask(adapter().getEncryptedSubscription()).isEmpty());
        QVERIFY(!awaitTask(adapter().getEncryptedSubscription()).isEmpty());
        QCOMPARE(m_service->panelLog().count(QStringLiteral("GET /api/v1/getuserinfo")), 1);
        adapter().onLogout();
        QVERIFY(!QuibAdapterTestAccess::subscriptionToken(adapter()));
        QVERIFY(!QuibAdapterTestAccess::cachedSubscription(adapter()));
    }

    // The replaced route returns a user whose ga_token is empty. The adapter must fail with its
    // empty-token message, record that message as the last error and never contact the
    // subscription server.
    void emptyTokenFromThePanel()
    {
        signIn();
        QuibAdapterTestAccess::loginData(adapter()).reset();
        m_service->route("GET", QStringLiteral("/api/v1/getuserinfo"), [](StandinPanelRequest &) {
            return StandinPanelReply::ok(parseJson(R"({"ret":1,"info":{"user":{"ga_token":""}}})"));
        });
        QCOMPARE(failureOf(adapter().getEncryptedSubscription()),
                 QStringLiteral("Exception: 订阅 token 为空，请检查账号是否已激活"));
        QCOMPARE(QuibAdapterTestAccess::lastSubscriptionError(adapter()),
                 std::optional<QString>(QStringLiteral("Exception: 订阅 token 为空，请检查账号是否已激活")));
        QCOMPARE(m_sub->requestCount(), 0);
    }

    // With the in-memory email cleared, the adapter reads the stored one. The stored address is in
    // mixed case, yet the download still decrypts, so key derivation does not depend on letter
    // case.
    void mixedCaseStoredEmailDerivesTheSameKey()
    {
        signIn();
        QuibAdapterTestAccess::loginEmail(adapter()).reset();
        awaitTask(m_secrets->write(AuthStore::emailKey, QStringLiteral("Demo@Orvex.TEST")));
        QVERIFY(!awaitTask(adapter().getEncryptedSubscription()).isEmpty());
    }

    // An empty domain list fails with the configuration message before any request is made.
    void noSubscriptionDomain()
    {
        signIn();
        m_config->subscribeDomains.clear();
        QCOMPARE(failureOf(adapter().getEncryptedSubscription()),
                 QStringLiteral("Exception: 订阅服务器域名未配置，请检查远程配置 subscribe_domains"));
    }

    // The refused first domain is skipped and the second answers on the first pass. One
    // subscription request and no probe show that a refused connection moves straight on to the
    // next domain.
    void firstDomainUnreachableSecondAnswersDirectly()
    {
        signIn();
        m_config->subscribeDomains = {QStringLiteral("127.0.0.1:%1").arg(closedPort()), m_sub->domain()};
        QVERIFY(!awaitTask(adapter().getEncryptedSubscription()).isEmpty());
        QCOMPARE(m_sub->requestCount(), 1);
        QCOMPARE(m_sub->checkRequestCount(), 0);
    }

    // The case replaces the client before signIn so the login does not keep the earlier client.
    // failNext(1) makes the first direct request fail. The adapter then probes once and retries
    // through the client's own proxy.
    void secondPassTakesTheNormalRoute()
    {
        // The machine's normal route here is a proxy: the adapter's
        // subscription client takes it, the first pass must not.
        HttpTestProxy proxy;
        QVERIFY(proxy.listen());
        HttpClientOptions routed = QuibAdapterTestAccess::subscriptionClient(adapter()).options();
        routed.proxy = proxy.proxy();
        QuibAdapterTestAccess::subscriptionClient(adapter()) = HttpClient(routed);
        signIn();
        m_sub->failNext(1);
        QVERIFY(!awaitTask(adapter().getEncryptedSubscription()).isEmpty());
        // Two requests: the failed direct one and the successful one that came through the proxy.
        QCOMPARE(m_sub->requestCount(), 2);
        QCOMPARE(m_sub->checkRequestCount(), 1);
        // The proxy saw exactly one CONNECT, to the subscription domain, so the first pass and the
        // probe did not go through it.
        QCOMPARE(proxy.seen(), QStringList{QStringLiteral("CONNECT ") + m_sub->domain()});
        QCOMPARE(m_sub->lastUserAgent(), QByteArray("quib/1.0.0"));
    }

    // Each row sets a download fault and a probe fault. The error column is a prefix; an empty
    // QString matches any text, because every string starts with the empty string.
    void failures_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<CheckFault>("check");
        QTest::addColumn<QString>("error"); // start of lastSubscriptionError

        QTest::newRow("plaintext reply")
            << Fault::Plaintext << CheckFault::None
            << QStringLiteral("Exception: 订阅服务器返回明文（未加密），请确认服务端已配置加密盐并重启");
        QTest::newRow("header in upper case")
            << Fault::WrongHeader << CheckFault::None
            << QStringLiteral("Exception: 订阅服务器返回明文（未加密），请确认服务端已配置加密盐并重启");
        QTest::newRow("16 bytes only") << Fault::ShortBody << CheckFault::None
                                       << QStringLiteral("Exception: 订阅数据格式错误");
        // Undecodable bodies and a wrong key give messages that are not fixed here, so only a
        // non-empty error is required.
        QTest::newRow("body not base64") << Fault::CorruptBody << CheckFault::None << QString();
        QTest::newRow("another key") << Fault::WrongKey << CheckFault::None << QString();
        QTest::newRow("500, probe answers")
            << Fault::Http500 << CheckFault::None
            << QStringLiteral("Exception: 所有订阅域名均不可达（HttpError [bad response]");
        // The probe also returns 500, so only the common start of the unreachable-domains message
        // is fixed.
        QTest::newRow("500, probe answers 500 too")
            << Fault::Http500 << CheckFault::Status500 << QStringLiteral("Exception: 所有订阅域名均不可达（");
        QTest::newRow("connection dropped, probe fails")
            << Fault::Down << CheckFault::Down
            << QStringLiteral("Exception: 订阅更新失败：本地网络不可用，且当前节点无法访问外网（HttpError");
        QTest::newRow("server hangs, probe hangs")
            << Fault::Hang << CheckFault::Hang
            << QStringLiteral(
                   "Exception: 订阅更新失败：本地网络不可用，且当前节点无法访问外网（HttpError [receive timeout]");
    }

    // Three phases on the same fault. First, with a good text already cached, the call returns
    // that text and records the failure. Then a new adapter with no cache raises the failure, and
    // that same text is recorded. Finally, clearing the download fault brings back the same text
    // and clears the error.
    void failures()
    {
        QFETCH(Fault, fault);
        QFETCH(CheckFault, check);
        QFETCH(QString, error);
        signIn();
        // The first download runs with no fault and becomes the good text that the later phases
        // compare against.
        const QString good = awaitTask(adapter().getEncryptedSubscription());

        // With a good text from before: that text, and the failure remembered.
        m_sub->setFault(fault);
        // The probe fault only matters once a first pass has failed.
        m_sub->setCheckFault(check);
        // The longer wait covers the hang rows, where both the download and the probe run into
        // their time-outs.
        QCOMPARE(awaitTask(adapter().getEncryptedSubscription(), 60000), good);
        QVERIFY(QuibAdapterTestAccess::lastSubscriptionError(adapter()));
        QVERIFY2(QuibAdapterTestAccess::lastSubscriptionError(adapter())->startsWith(error),
                 qPrintable(*QuibAdapterTestAccess::lastSubscriptionError(adapter())));
        // The recorded error must not include the part of the request path that carries the token.
        QVERIFY(!QuibAdapterTestAccess::lastSubscriptionError(adapter())->contains(
            QStringLiteral("sumapi"))); // no URL, no token

        // Without one: the failure itself.
        newAdapter();
        // The new adapter has no remembered text, so a fault must reach the caller.
        signIn();
        // The fault set in the first phase is still active here.
        const QString failure = failureOf(adapter().getEncryptedSubscription());
        QVERIFY(!failure.isEmpty());
        // The exception text and the recorded error must be identical.
        QCOMPARE(std::optional<QString>(failure), QuibAdapterTestAccess::lastSubscriptionError(adapter()));

        // A following success clears it.
        m_sub->setFault(Fault::None);
        // The probe fault is still set, but a download that succeeds on the first pass never runs
        // the probe.
        QCOMPARE(awaitTask(adapter().getEncryptedSubscription()), good);
        // Success resets the recorded error to empty.
        QVERIFY(!QuibAdapterTestAccess::lastSubscriptionError(adapter()));
    }

    // Plaintexts are written as whole blocks with their padding already in place. The decryption
    // strips a final byte n only when it is a valid count from 1 to 16. For example, 12 bytes plus
    // four 0x04 bytes come back as the 12 bytes.
    void decryption_data()
    {
        QTest::addColumn<QByteArray>("plain"); // before encryption, whole blocks
        QTest::addColumn<QString>("expected"); // "!" = fails

        // The 12-byte text plus four bytes of 4 fills one 16-byte block.
        QTest::newRow("one block, padding 4")
            << QByteArray("proxies: []\n") + QByteArray(4, '\x04') << QStringLiteral("proxies: []\n");
        QTest::newRow("full padding block")
            << QByteArray("0123456789abcdef") + QByteArray(16, '\x10') << QStringLiteral("0123456789abcdef");
        // A final byte of 0 is not a valid padding count, so all 16 bytes are kept.
        QTest::newRow("last byte 0 kept")
            << QByteArray("abcdefghijklmno") + '\0' << QStringLiteral("abcdefghijklmno") + QChar(0);
        // A final byte of 17 is larger than a block, so it is kept as data.
        QTest::newRow("last byte 17 kept")
            << QByteArray("abcdefghijklmno\x11") << QStringLiteral("abcdefghijklmno\x11");
        // The bytes 0xff, 0xfe and 0xfd cannot start UTF-8, so the row expects an exception even
        // though decryption succeeds.
        QTest::newRow("not utf-8") << QByteArray("\xff\xfe\xfd rest of it!\x01") << QStringLiteral("!");
    }

    // The key is worked out separately: HMAC-SHA256 keyed with the salt over the lower-case email,
    // first 16 bytes. The adapter receives the mixed-case email, so a match also shows that it
    // lower-cases the address.
    void decryption()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QString, expected);
        const QString email = QStringLiteral("User@Example.ORG");
        // The first 16 bytes of the 32-byte HMAC make an AES-128 key.
        const QByteArray key = Crypto::hmacSha256(kDefaultSalt.toUtf8(), "user@example.org").left(16);
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray body = sealed(plain, key, iv);
        if (expected == QLatin1String("!")) {
            // The "!" sentinel marks rows where decryption must throw; the case stops there.
            QVERIFY_THROWS_EXCEPTION(std::exception, QuibAdapter::_decryptSubscription(body, email, kDefaultSalt));
            return;
        }
        QCOMPARE(QuibAdapter::_decryptSubscription(body, email, kDefaultSalt), expected);
        // URL-safe alphabet, no padding, blanks around: the same.
        QString urlSafe = QString::fromLatin1(body).replace('+', '-').replace('/', '_');
        // With '=' removed and '+' and '/' swapped for '-' and '_', the text is unpadded URL-safe
        // Base64, which the decoder must accept as well.
        urlSafe.remove(QLatin1Char('='));
        // Leading and trailing blanks and line breaks must be ignored.
        QCOMPARE(QuibAdapter::_decryptSubscription(" \n" + urlSafe.toLatin1() + "\r\n", email, kDefaultSalt), expected);
    }

    // Checks that malformed bodies are refused. Sixteen bytes hold only an IV and give the format
    // error. Thirty-six bytes leave 20 bytes of ciphertext, not a whole block. "***" is not Base64
    // at all.
    void malformedBodies()
    {
        // The call is wrapped in a coroutine so failureOf can turn the exception into its text.
        QCOMPARE(failureOf([]() -> QCoro::Task<void> {
                     QuibAdapter::_decryptSubscription(Crypto::base64Encode(QByteArray(16, 'x')).toLatin1(), {}, {});
                     co_return;
                 }()),
                 QStringLiteral("Exception: 订阅数据格式错误"));
        // 16 + 20 bytes: the ciphertext is not whole blocks.
        QVERIFY_THROWS_EXCEPTION(std::exception, QuibAdapter::_decryptSubscription(
                                                     Crypto::base64Encode(QByteArray(36, 'x')).toLatin1(), {}, {}));
        QVERIFY_THROWS_EXCEPTION(std::exception, QuibAdapter::_decryptSubscription("***", {}, {}));
        // "-_8" is URL-safe, unpadded Base64 for the values 62, 63 and 60. These give the bits
        // 11111011 11111111 and 4 unused bits, so two bytes, 0xfb and 0xff.
        QCOMPARE(QuibAdapter::_decodeBase64(QStringLiteral("-_8")), QByteArray("\xfb\xff"));
    }

    // A good download first fills the rule lists. Each bad text after it must leave those lists as
    // they were. A list with no proxies, an empty text or only unknown node types gives an empty
    // result and records a reason. A parse failure raises an error instead.
    void badSubscriptionKeepsTheLastGoodRules()
    {
        signIn();
        // This download also creates the token that later texts are keyed to.
        const ServerListResult good = awaitTask(adapter().getServers());
        const QStringList direct = QuibAdapterTestAccess::subscriptionDirectRules(adapter());
        const QString token = QuibAdapterTestAccess::subscriptionToken(adapter()).value();

        // No proxies (a lapsed plan): an empty list with the reason; the rule
        // lists stay.
        m_sub->setSubscription(token, "proxies: []\nrules:\n  - DOMAIN,other.example,DIRECT\n");
        // A list with no proxies is an empty result and not an exception.
        QVERIFY(awaitTask(adapter().getServers()).servers.isEmpty());
        QCOMPARE(QuibAdapterTestAccess::lastSubscriptionError(adapter()),
                 std::optional<QString>(QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）")));
        QCOMPARE(QuibAdapterTestAccess::subscriptionDirectRules(adapter()), direct);

        // An unclosed flow sequence followed by 300 characters produces a long parser message. The
        // next checks show the recorded error is cut to the prefix plus at most 120 characters.
        m_sub->setSubscription(token, "proxies: [ {name: a, type: ss, server: [" + QByteArray(300, 'x'));
        const QString failure = failureOf(adapter().getServers());
        QVERIFY(failure.startsWith(QStringLiteral("Exception: 节点解析失败: ")));
        QVERIFY(QuibAdapterTestAccess::lastSubscriptionError(adapter())->size() <=
                QStringLiteral("节点解析失败: ").size() + 120);
        QCOMPARE(QuibAdapterTestAccess::subscriptionDirectRules(adapter()), direct);

        // An empty text is stored for the token, and it must give an empty list with its own
        // reason.
        m_sub->setSubscription(token, "");
        QVERIFY(awaitTask(adapter().getServers()).servers.isEmpty());
        QCOMPARE(QuibAdapterTestAccess::lastSubscriptionError(adapter()),
                 std::optional<QString>(QStringLiteral("订阅内容为空")));

        // Every node of an unknown kind: an empty list, as a result.
        m_sub->setSubscription(token, "proxies:\n  - {name: s, type: socks5, server: s, port: 1}\n");
        // socks5 is not a supported kind; the reason counts the skipped nodes and names their
        // types.
        QVERIFY(awaitTask(adapter().getServers()).servers.isEmpty());
        QCOMPARE(QuibAdapterTestAccess::lastSubscriptionError(adapter()),
                 std::optional<QString>(QStringLiteral("节点协议暂不支持（共 1 个，类型: socks5）")));
        // Ensures the baseline download really returned servers, so the kept rule lists came from
        // a real result.
        QVERIFY(!good.servers.isEmpty());
    }

    // A plan that lapsed: the subscription lists no proxies any more. The
    // server list becomes empty; the nodes cached from before must not come
    // back in its place.
    void emptySubscriptionEmptiesTheServerList_data()
    {
        // The texts that count as empty, each with the reason the adapter must record.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("proxies empty") << QByteArray("proxies: []\n")
                                       << QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）");
        QTest::newRow("proxies missing") << QByteArray("rules: []\n")
                                         << QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）");
        QTest::newRow("blank text") << QByteArray(" \n") << QStringLiteral("订阅内容为空");
    }
    // Runs through the providers as the app does. The adapter is registered as the panel adapter,
    // and the login goes through the auth notifier. A first download gives ten servers and writes
    // them to the store's cache. After the text is replaced, the invalidated provider must return
    // zero servers with no error, and the cache must hold an empty list instead of the ten earlier
    // nodes.
    void emptySubscriptionEmptiesTheServerList()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        // A shared_ptr is needed because the provider takes shared ownership, while m_adapter is a
        // unique_ptr.
        auto shared = std::make_shared<QuibAdapter>(m_store, m_service->panelBaseUrl(), m_config);
        // This adapter is not built by newAdapter, so it copies the shorter time-outs from
        // m_adapter.
        shared->subscriptionTiming = adapter().subscriptionTiming;
        Container c(QList<Override>{
            overrideWith(remoteConfigProvider, m_config), overrideWith(authStoreProvider, m_store),
            overrideWith(panelAdapterProvider, std::shared_ptr<PanelAdapter>(shared)),
            overrideWith(sharedPreferencesProvider, m_prefs),
            overrideWith(tunnelServiceProvider,
                         std::shared_ptr<TunnelServiceBase>(std::make_shared<ScriptedTunnelService>()))});
        awaitTask(c.future(authNotifierProvider));
        awaitTask(c.notifier(authNotifierProvider)->login(StandinService::demoEmail, StandinService::demoPassword));
        QCOMPARE(awaitTask(c.future(serversProvider), 60000).size(), 10);
        // The cache write may finish after the provider's future does, so QTRY keeps re-reading it
        // until it holds ten entries.
        QTRY_COMPARE(awaitTask(m_store->getServersCache()).value_or(QList<Json>{}).size(), qsizetype(10));

        // The replacement text is stored under the token this adapter actually uses.
        m_sub->setSubscription(QuibAdapterTestAccess::subscriptionToken(*shared).value(), text);
        // Invalidating forces the provider to download again instead of returning its held value.
        c.invalidate(serversProvider);
        QCOMPARE(awaitTask(c.future(serversProvider), 60000).size(), 0);
        QVERIFY(!c.read(serversProvider).hasError());
        // The empty list still comes with its reason.
        QCOMPARE(shared->lastSubscriptionError(), std::optional<QString>(error));
        // The empty list is the cache now.
        QTRY_VERIFY(awaitTask(m_store->getServersCache()) == std::optional<QList<Json>>(QList<Json>{}));
    }

    // The body is over 18 MiB before encryption, and the adapter must refuse it with its size
    // message.
    void oversizedBodyRefused()
    {
        signIn();
        // The token is read from the service's account list, so no adapter call is needed to learn
        // it.
        QString token;
        for (const StandinAccount &a : m_service->accounts())
            if (a.email == StandinService::demoEmail)
                token = a.gaToken;
        m_sub->setSubscription(token, QByteArray("proxies: []\n#") + QByteArray(18 * 1024 * 1024, 'x'));
        // The stand-in prepares ~24 MB in the test's own thread: on a busy
        // machine that can outlast the short time-outs the other cases use.
        adapter().subscriptionTiming = {4000, 30000, 4000, 30000, 3000};
        // Only the size message is accepted, not a time-out or a decoding error.
        QCOMPARE(failureOf(adapter().getEncryptedSubscription()), QStringLiteral("Exception: 订阅数据过大"));
    }

    // The login changes while the subscription is on its way: nothing of the
    // previous login (text, rule lists, error, token) is written back.
    void loginChangeDuringTheDownloadKeepsNothing_data()
    {
        // Both ways the login can change mid-download: signed out, or signed in again.
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in again") << true;
    }
    // The three-second reply delay keeps the download in flight. QTRY waits until the server has
    // received the request, so the login change happens during the download. The download must
    // then fail with the cancellation message and write nothing back.
    void loginChangeDuringTheDownloadKeepsNothing()
    {
        QFETCH(bool, signInAgain);
        signIn();
        // Far below the receive time-out, far above what a sign-in takes.
        adapter().subscriptionTiming = {4000, 30000, 4000, 30000, 3000};
        // Three seconds is well under the raised receive time-out, so the download is not ended by
        // a time-out.
        m_sub->setReplyDelay(3000);
        // The task is held here and awaited only after the login change.
        auto download = adapter().getServers();
        // The download is only known to be in progress once the server has counted the request.
        QTRY_COMPARE_WITH_TIMEOUT(m_sub->requestCount(), 1, 20000);
        if (signInAgain)
            signIn();
        else
            adapter().onLogout();
        // Awaiting only now lets the login change happen while the request is waiting for its
        // reply.
        QCOMPARE(failureOf(std::move(download)), QStringLiteral("Exception: 登录已变更，订阅更新已取消"));
        QCOMPARE(QuibAdapterTestAccess::cachedSubscription(adapter()), std::nullopt);
        QCOMPARE(QuibAdapterTestAccess::lastSubscriptionError(adapter()), std::nullopt);
        QVERIFY(QuibAdapterTestAccess::subscriptionDirectRules(adapter()).isEmpty());
        QVERIFY(QuibAdapterTestAccess::subscriptionProxyRules(adapter()).isEmpty());
        // Signing in again issues a token, so only the signed-out row can require that none is
        // kept.
        if (!signInAgain)
            QCOMPARE(QuibAdapterTestAccess::subscriptionToken(adapter()), std::nullopt);
    }

    // With no cached good text, getServers passes the download failure on unchanged, with the same
    // message getEncryptedSubscription gives.
    void downloadFailureReachesGetServers()
    {
        signIn();
        m_sub->setFault(Fault::Plaintext);
        QCOMPARE(failureOf(adapter().getServers()),
                 QStringLiteral("Exception: 订阅服务器返回明文（未加密），请确认服务端已配置加密盐并重启"));
    }
};

QTEST_GUILESS_MAIN(TestSubscriptionDownload)
#include "tst_subscription_download.moc"
