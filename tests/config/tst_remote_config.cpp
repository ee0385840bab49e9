// Remote configuration: canonical JSON (hand-written vectors), the merge
// rules, the sealed file checks, and the two-mirror race against the
// stand-in mirrors.

#include "config/remote_config.h"
#include "platform/crypto/crypto.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_client_factory.h"
#include "support/loopback_tls.h"
#include "support/standin_service.h"
#include "support/standin_wait.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

using Fault = StandinService::MirrorFault;
// Registers the fault enum with Qt's meta-type system, which `QTest::addColumn<Fault>` and
// `QFETCH(Fault, ...)` in the mirror race need.
Q_DECLARE_METATYPE(StandinService::MirrorFault)

namespace {

// JSON written with single quotes for double quotes.
QByteArray q(QByteArray text) { return text.replace('\'', '"'); }

// Goes through `q` first, so every apostrophe in `text` becomes a double quote, including one
// meant as data.
Json j(const QByteArray &text) { return parseJson(q(text)); }

// The settings every `RemoteConfig` here starts from: one domain per list, and the test config key
// as hex text, as the compiled settings hold it. The mirror lists stay at their defaults.
BuildSettings builtIn()
{
    BuildSettings s;
    s.apiDomain = QStringLiteral("api.builtin.test");
    s.subscribeDomain = QStringLiteral("sub.builtin.test");
    s.middlewareDomain = QStringLiteral("mw.builtin.test");
    s.configKey = QString::fromLatin1(StandinService::testConfigKey().toHex());
    s.configVerifyKey = StandinService::testVerifyKeyPem();
    s.middlewareKey = QStringLiteral("0123456789abcdef");
    return s;
}

// Turns the outcome of `fn` into one string. A `PanelException` gives its message, any other
// `std::exception` gives `what()` behind "other: ", and no throw gives "no failure". Data rows can
// then name either an exact message or just "other".
QString panelMessage(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const PanelException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

} // namespace

class TestRemoteConfig : public QObject {
    Q_OBJECT
private:
    // Started once and shared by every slot. Mirror tests put faults and config data back at their
    // ends, because each test sees what the previous one left.
    std::unique_ptr<StandinService> m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before anything resolves a standard location, so files written during the run go to
        // Qt's test locations.
        QStandardPaths::setTestModeEnabled(true);
        // Comes before the service is built, so nothing is started when loopback TLS is missing.
        ORVEX_SKIP_WITHOUT_LOOPBACK_TLS();
        m_service = std::make_unique<StandinService>(builtIn());
        QVERIFY(m_service->start());
        // Makes the shared HTTP client accept the service's own CA and resolve its named hosts,
        // which every later `load()` relies on.
        QVERIFY(HttpClientFactory::install(m_service->clientSettings().extraCaPem,
                                           m_service->clientSettings().namedHosts()));
    }

    void builtInValues()
    {
        // Before any remote data is merged, each list holds only its built-in domain, there is no
        // salt (version 0) and there is no update offer.
        const RemoteConfig c(builtIn());
        QCOMPARE(c.apiDomains, QStringList{QStringLiteral("api.builtin.test")});
        QCOMPARE(c.subscribeDomains, QStringList{QStringLiteral("sub.builtin.test")});
        QCOMPARE(c.middlewareDomains, QStringList{QStringLiteral("mw.builtin.test")});
        QCOMPARE(c.encryptSalt, QString());
        QCOMPARE(c.encryptSaltVersion, std::int64_t(0));
        QCOMPARE(c.latestVersion, std::nullopt);
        QVERIFY(!c.forceUpdate);
        QCOMPARE(c.updateMessage, std::nullopt);
        QVERIFY(c.downloadUrls.isEmpty());
    }

    // Each expected text is written out by hand, never produced by the
    // canonicaliser under test.
    void canonicalJson_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("canonical");
        // Sorting reaches objects nested inside arrays; the array itself keeps its order.
        QTest::newRow("keys sorted at every level, inside arrays too")
            << q("{'b':1,'a':{'d':[{'z':1,'y':2}],'c':true}}") << q("{'a':{'c':true,'d':[{'y':2,'z':1}]},'b':1}");
        QTest::newRow("blanks and line breaks dropped") << q("{ 'k' : [ 1 , 2 ,\n 3 ] }") << q("{'k':[1,2,3]}");
        QTest::newRow("array order kept") << q("[3,1,2]") << q("[3,1,2]");
        QTest::newRow("empty containers and literals")
            << q("{'o':{},'a':[],'n':null,'f':false}") << q("{'a':[],'f':false,'n':null,'o':{}}");
        // Sorting compares UTF-16 code units, not UTF-8 bytes. A character outside the Basic
        // Multilingual Plane becomes a surrogate pair whose first unit sorts below high BMP
        // characters, even though its UTF-8 lead byte is larger.
        QTest::newRow("keys by UTF-16 code units, not UTF-8 bytes")
            << QByteArray("{\"\xef\xbd\x9a\":1,\"\xf0\x9f\x98\x80\":2,\"\xc3\xa9\":3}")
            << QByteArray("{\"\xc3\xa9\":3,\"\xf0\x9f\x98\x80\":2,\"\xef\xbd\x9a\":1}");
        // Plain code-unit order: 'B' (0x42) < '_' (0x5F) < 'b' (0x62), with no case folding.
        QTest::newRow("upper case before lower case") << q("{'b':1,'B':2,'_':3}") << q("{'B':2,'_':3,'b':1}");
        QTest::newRow("only quote, backslash and control characters escaped")
            << QByteArray("[\"a\\\"b\\\\c\\/d\\n\\t\\u0001\\u001f \\u00e9\\u4e2d\"]")
            << QByteArray("[\"a\\\"b\\\\c/d\\n\\t\\u0001\\u001f \xc3\xa9\xe4\xb8\xad\"]");
        QTest::newRow("backspace, form feed, carriage return")
            << QByteArray("[\"\\b\\f\\r\"]") << QByteArray("[\"\\b\\f\\r\"]");
        // 9007199254740993 is 2^53+1 and 18446744073709551615 is 2^64-1. Both survive digit for
        // digit, so integers must never pass through a double.
        QTest::newRow("integers") << q("[0,-5,42,9007199254740993,18446744073709551615]")
                                  << q("[0,-5,42,9007199254740993,18446744073709551615]");
        // A real with a whole value keeps its ".0", and exponent input such as 1e2 prints as
        // 100.0.
        QTest::newRow("whole reals keep .0") << q("[1.0,100.0,-2.0,0.0,1e2]") << q("[1.0,100.0,-2.0,0.0,100.0]");
        QTest::newRow("shortest reals") << q("[0.1,2.50,-0.333,3.14159]") << q("[0.1,2.5,-0.333,3.14159]");
        // 1e21 and up print in exponent form with an explicit '+'. Smaller whole values print as
        // plain digits plus ".0", rounded to double precision: 123456789012345678901 becomes
        // 123456789012345680000. 1.5e-7 stays in exponent form while 0.000001 prints plainly.
        QTest::newRow("large and small reals")
            << q("[1e21,1.5e-7,0.000001,123456789012345678901.0,1e20]")
            << q("[1e+21,1.5e-7,0.000001,123456789012345680000.0,100000000000000000000.0]");
    }
    void canonicalJson()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, canonical);
        // The input is parsed first, so only the canonical text is compared, byte for byte as
        // UTF-8.
        QCOMPARE(RemoteConfig::_canonicalJson(parseJson(input)).toUtf8(), canonical);
    }

    void hexToBytes()
    {
        // Hex digits are accepted in either case. Odd length and non-hex characters both throw
        // `PanelException`.
        QCOMPARE(RemoteConfig::_hexToBytes(QStringLiteral("00aBfF")), QByteArray("\x00\xab\xff", 3));
        QVERIFY_THROWS_EXCEPTION(PanelException, RemoteConfig::_hexToBytes(QStringLiteral("abc")));
        QVERIFY_THROWS_EXCEPTION(PanelException, RemoteConfig::_hexToBytes(QStringLiteral("zz")));
    }

    void mergeRules_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("api");
        QTest::addColumn<QStringList>("middleware");
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QString>("latest");

        const QString a = QStringLiteral("api.builtin.test");
        const QString m = QStringLiteral("mw.builtin.test");
        // The built-in domain stays first, remote entries follow in their order, and repeats are
        // dropped: the remote copy of the built-in name and the second "x.test".
        QTest::newRow("built-in first, no duplicate")
            << q("{'api_domains':['api.builtin.test','x.test','y.test','x.test']}")
            << QStringList{a, QStringLiteral("x.test"), QStringLiteral("y.test")} << QStringList{m} << QString()
            << QString();
        // An empty remote list is treated as absent, not as "clear".
        QTest::newRow("empty lists keep the current ones")
            << q("{'api_domains':[],'middleware_domains':[]}") << QStringList{a} << QStringList{m} << QString()
            << QString();
        // Unlike the API list, the middleware list drops the built-in domain entirely.
        QTest::newRow("middleware list replaced as a whole")
            << q("{'middleware_domains':['m1.test','m2.test']}") << QStringList{a}
            << QStringList{QStringLiteral("m1.test"), QStringLiteral("m2.test")} << QString() << QString();
        QTest::newRow("salt with version 1 adopted")
            << q("{'encrypt_salt':{'version':1,'value':'pepper'}}") << QStringList{a} << QStringList{m}
            << QStringLiteral("pepper") << QString();
        // A salt is taken only with a numeric version above the current one, which starts at 0.
        QTest::newRow("salt with version 0 ignored") << q("{'encrypt_salt':{'version':0,'value':'pepper'}}")
                                                     << QStringList{a} << QStringList{m} << QString() << QString();
        QTest::newRow("salt without version ignored")
            << q("{'encrypt_salt':{'value':'pepper'}}") << QStringList{a} << QStringList{m} << QString() << QString();
        QTest::newRow("salt with empty value ignored") << q("{'encrypt_salt':{'version':3,'value':''}}")
                                                       << QStringList{a} << QStringList{m} << QString() << QString();
        // Keys the merge does not use are passed over, and `app_update` still yields its latest
        // version.
        QTest::newRow("unused keys accepted")
            << q("{'dns_servers':{'domestic':['1.1.1.1'],'foreign':[],'doh':[]},'website_url':'https://w',"
                 "'feature_flags':{'x':1},'announcement':{'enabled':true,'title':'t','content':'c','url':'u'},"
                 "'app_update':{'latest_version':'2.0.0','min_version':'1.0.0'}}")
            << QStringList{a} << QStringList{m} << QString() << QStringLiteral("2.0.0");
        // The rows from here on show the merge order: the domain lists are applied before
        // `website_url` is checked, and the salt and update come after it. A throw therefore keeps
        // the lists and loses the rest.
        QTest::newRow("website_url of the wrong kind keeps the domains, drops salt and update")
            << q("{'api_domains':['x.test'],'website_url':5,'encrypt_salt':{'version':1,'value':'s'},"
                 "'app_update':{'latest_version':'9'}}")
            << QStringList{a, QStringLiteral("x.test")} << QStringList{m} << QString() << QString();
        // All three lists are checked before any is assigned, so one bad list leaves every list at
        // its built-in value.
        QTest::newRow("a wrong domain list stops all three lists")
            << q("{'api_domains':['x.test'],'subscribe_domains':'sub','middleware_domains':['m1.test']}")
            << QStringList{a} << QStringList{m} << QString() << QString();
        QTest::newRow("a domain that is no text")
            << q("{'api_domains':['x.test',5]}") << QStringList{a} << QStringList{m} << QString() << QString();
        // `dns_servers` is checked after the lists but before the salt.
        QTest::newRow("wrong dns_servers keeps the lists only")
            << q("{'middleware_domains':['m1.test'],'dns_servers':{'doh':'x'},'encrypt_salt':{'version':1,'value':'s'}}")
            << QStringList{a} << QStringList{QStringLiteral("m1.test")} << QString() << QString();
        // The salt is applied before `app_update` is read, and a bad download URL also stops
        // `latest_version` from being kept.
        QTest::newRow("download_urls value of the wrong kind keeps the salt before it")
            << q("{'encrypt_salt':{'version':1,'value':'s'},'app_update':{'latest_version':'9','download_urls':{'windows':1}}}")
            << QStringList{a} << QStringList{m} << QStringLiteral("s") << QString();
        // A version given as text is not taken as a number, so the salt stays empty while the
        // lists are applied.
        QTest::newRow("salt version as text")
            << q("{'middleware_domains':['m1.test'],'encrypt_salt':{'version':'1','value':'s'}}") << QStringList{a}
            << QStringList{QStringLiteral("m1.test")} << QString() << QString();
    }
    void mergeRules()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, api);
        QFETCH(QStringList, middleware);
        QFETCH(QString, salt);
        QFETCH(QString, latest);
        RemoteConfig c(builtIn());
        // Some rows throw, so anything thrown is swallowed and only the state left behind is
        // checked.
        try {
            c._parseData(parseJson(data));
        } catch (const std::exception &) {
            // A wrong kind stops the merge; what was applied stays.
        }
        QCOMPARE(c.apiDomains, api);
        QCOMPARE(c.middlewareDomains, middleware);
        QCOMPARE(c.encryptSalt, salt);
        QCOMPARE(c.latestVersion.value_or(QString()), latest);
    }

    void appUpdateFields()
    {
        RemoteConfig c(builtIn());
        c._parseData(j("{'app_update':{'latest_version':'2.1.0','force_update':true,'update_message':'m',"
                       "'download_urls':{'windows':'https://d/x.exe'}}}"));
        QCOMPARE(c.latestVersion, std::optional<QString>(QStringLiteral("2.1.0")));
        QVERIFY(c.forceUpdate);
        QCOMPARE(c.updateMessage, std::optional<QString>(QStringLiteral("m")));
        QCOMPARE(c.downloadUrls.value(QStringLiteral("windows")), QStringLiteral("https://d/x.exe"));
        // Missing fields reset the update offer; missing download_urls keeps the map.
        c._parseData(j("{'app_update':{}}"));
        QCOMPARE(c.latestVersion, std::nullopt);
        QVERIFY(!c.forceUpdate);
        QCOMPARE(c.updateMessage, std::nullopt);
        QCOMPARE(c.downloadUrls.size(), 1);
        // A later salt only wins with a higher version.
        c._parseData(j("{'encrypt_salt':{'version':2,'value':'two'}}"));
        c._parseData(j("{'encrypt_salt':{'version':1,'value':'one'}}"));
        QCOMPARE(c.encryptSalt, QStringLiteral("two"));
        QCOMPARE(c.encryptSaltVersion, std::int64_t(2));
    }

    void sealedFileChecks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const QByteArray key = StandinService::testConfigKey();
        const QByteArray sign = StandinService::testSignKeyPem();
        const QByteArray data = q("{'a':1}");
        // `sealConfigFile(data, signedText, key, signPem)`: `data` goes inside the file and
        // `signedText` is what gets signed. An empty PEM leaves the sign field out.
        const QByteArray good = StandinService::sealConfigFile(data, data, key, sign);
        QByteArray flipped = good;
        // One flipped bit inside the sealed file, which makes decryption fail with a non-Panel
        // exception.
        flipped[15] = char(flipped[15] ^ 1);
        // The empty file on the next row is reported with the same length message.
        QTest::newRow("27 bytes") << good.left(27) << QStringLiteral("远程配置格式错误：数据长度不足 28 字节");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("远程配置格式错误：数据长度不足 28 字节");
        QTest::newRow("tag fails") << flipped << QStringLiteral("other");
        QTest::newRow("no signature") << StandinService::sealConfigFile(data, data, key, {})
                                      << QStringLiteral("远程配置缺少签名字段");
        QTest::newRow("signature over other text") << StandinService::sealConfigFile(data, q("{'a':2}"), key, sign)
                                                   << QStringLiteral("远程配置签名验证失败，可能已被篡改");
        // The signature is checked against the canonical form of the decoded data. Signing its own
        // spaced text fails even though the JSON is equal.
        QTest::newRow("signed text not canonical") << StandinService::sealConfigFile(data, q("{ 'a':1 }"), key, sign)
                                                   << QStringLiteral("远程配置签名验证失败，可能已被篡改");
        // A different 32-byte key fails at decryption, before any signature check.
        QTest::newRow("wrong key") << StandinService::sealConfigFile(data, data, QByteArray(32, 'k'), sign)
                                   << QStringLiteral("other");
    }
    void sealedFileChecks()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        const RemoteConfig c(builtIn());
        const QString got = panelMessage([&] { c._decodeFile(file); });
        if (message == QLatin1String("other"))
            QVERIFY2(got.startsWith(QLatin1String("other: ")), qPrintable(got));
        else
            QCOMPARE(got, message);
    }

    void signatureCoversCanonicalData()
    {
        // Sent in any order and with blanks; signed over the sorted text.
        const QByteArray sent = q("{ 'z' : [ {'b':2,'a':1} ], 'api_domains' : ['x.test'] }");
        const QByteArray canonical = q("{'api_domains':['x.test'],'z':[{'a':1,'b':2}]}");
        const QByteArray file = StandinService::sealConfigFile(sent, canonical, StandinService::testConfigKey(),
                                                               StandinService::testSignKeyPem());
        RemoteConfig c(builtIn());
        const Json data = c._decodeFile(file);
        c._parseData(data);
        QCOMPARE(c.apiDomains, (QStringList{QStringLiteral("api.builtin.test"), QStringLiteral("x.test")}));

        // Signature hex in upper case verifies the same.
        const QByteArray sig = Crypto::rsaSignSha256(StandinService::testSignKeyPem(), canonical).toHex().toUpper();
        // The inner document is `{"data": <object>, "sign": "<hex>"}`. Here it is built by hand so
        // the signature can be upper-case hex.
        const QByteArray doc = "{\"data\":" + sent + ",\"sign\":\"" + sig + "\"}";
        const QByteArray nonce = Crypto::randomBytes(12);
        const auto [cipher, tag] = Crypto::aesGcmEncrypt(StandinService::testConfigKey(), nonce, doc);
        // The file layout is the nonce, then the ciphertext, then the GCM tag, all under the
        // config key.
        QVERIFY(c._decodeFile(nonce + cipher + tag).is_object());
    }

    void dataMustBeAnObject()
    {
        // A correctly signed array is still rejected; the data must be a JSON object.
        const QByteArray text = q("[1]");
        const QByteArray file = StandinService::sealConfigFile(text, text, StandinService::testConfigKey(),
                                                               StandinService::testSignKeyPem());
        const RemoteConfig c(builtIn());
        QVERIFY(panelMessage([&] { c._decodeFile(file); }).startsWith(QLatin1String("other: ")));
    }

    // --- the race through the stand-in mirrors ---

    void mirrorRace_data()
    {
        QTest::addColumn<Fault>("first");
        QTest::addColumn<Fault>("second");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<int>("secondRequests");
        // With each reply delayed 200 ms and a 500 ms stagger, a healthy first mirror answers
        // before the second is ever asked.
        QTest::newRow("first answers, second never asked") << Fault::None << Fault::None << true << 0;
        QTest::newRow("first slow but before 500 ms") << Fault::Slow << Fault::None << true << 0;
        QTest::newRow("first down, second answers") << Fault::Down << Fault::None << true << 1;
        QTest::newRow("first hangs, second wins") << Fault::Hang << Fault::None << true << 1;
        QTest::newRow("first 500, second answers") << Fault::Http500 << Fault::None << true << 1;
        // A bad reply from the first mirror does not end the race; the second one's good reply is
        // still used.
        QTest::newRow("first corrupt does not hide a good second") << Fault::Corrupt << Fault::None << true << 1;
        QTest::newRow("first wrongly signed, second good") << Fault::WrongSignature << Fault::None << true << 1;
        QTest::newRow("both down") << Fault::Down << Fault::Down << false << 1;
        QTest::newRow("both short") << Fault::Short << Fault::Short << false << 1;
        QTest::newRow("500 and unsigned") << Fault::Http500 << Fault::NoSignature << false << 1;
        QTest::newRow("corrupt and wrongly signed") << Fault::Corrupt << Fault::WrongSignature << false << 1;
    }
    void mirrorRace()
    {
        QFETCH(Fault, first);
        QFETCH(Fault, second);
        QFETCH(bool, applied);
        QFETCH(int, secondRequests);
        // Resets the config data and delay and clears the request logs, so the counts below belong
        // to this row alone.
        m_service->setConfigData(m_service->defaultConfigData());
        m_service->setMirrorFault(0, first);
        m_service->setMirrorFault(1, second);
        m_service->setMirrorDelay(200);
        m_service->clearLogs();

        RemoteConfig c(m_service->clientSettings());
        // The first value is the wait before the second mirror is asked, which is 500 ms here and
        // 400 ms in the stagger test below.
        c.setTiming({std::chrono::milliseconds(500), std::chrono::milliseconds(3000)});
        awaitTask(c.load());
        // Success is seen through two fields from the served config, the salt and a present latest
        // version. On failure both stay at their built-in values.
        QCOMPARE(c.encryptSalt, applied ? StandinService::configSalt() : QString());
        QCOMPARE(c.latestVersion.has_value(), applied);
        // A dropped connection may be retried by the network stack itself.
        QVERIFY(m_service->mirrorRequests(0) >= 1);
        // Only the first row demands exactly zero requests; the others allow retries.
        if (secondRequests == 0)
            QCOMPARE(m_service->mirrorRequests(1), 0);
        else
            QVERIFY(m_service->mirrorRequests(1) >= 1);
        // Puts both mirrors back to healthy for the tests that follow.
        m_service->setMirrorFault(0, Fault::None);
        m_service->setMirrorFault(1, Fault::None);
    }

    void secondAttemptStartsAfterTheStagger()
    {
        // The first mirror fails at once, yet the second is still only asked once the stagger has
        // passed.
        m_service->setMirrorFault(0, Fault::Down);
        m_service->setMirrorFault(1, Fault::None);
        m_service->clearLogs();
        RemoteConfig c(m_service->clientSettings());
        c.setTiming({std::chrono::milliseconds(400), std::chrono::milliseconds(3000)});
        QElapsedTimer t;
        t.start();
        awaitTask(c.load());
        // The limit is 390 rather than 400, leaving 10 ms for timer granularity.
        QVERIFY2(t.elapsed() >= 390, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(c.encryptSalt, StandinService::configSalt());
        m_service->setMirrorFault(0, Fault::None);
    }

    void wrongKindInsideSignedDataKeepsEarlierKeys()
    {
        // The salt comes first in the text but is still not applied, while the middleware list is.
        // The code's merge order decides this, not the order of keys in the data.
        const QByteArray data =
            q("{'encrypt_salt':{'value':'s','version':1},'middleware_domains':['m9.test'],'website_url':5}");
        m_service->setConfigData(data);
        RemoteConfig c(m_service->clientSettings());
        awaitTask(c.load());
        QCOMPARE(c.middlewareDomains, QStringList{QStringLiteral("m9.test")});
        QCOMPARE(c.encryptSalt, QString());
        // Restores the default data for any later test.
        m_service->setConfigData(m_service->defaultConfigData());
    }
};

// Runs the tests under a `QCoreApplication`, with no GUI.
QTEST_GUILESS_MAIN(TestRemoteConfig)
#include "tst_remote_config.moc"
