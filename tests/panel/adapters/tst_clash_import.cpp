// The Clash document turned into servers and rule lists: realistic entries
// of every protocol, the skipped ones, the failures and their texts.

#include "auth/auth_store.h"
#include "config/remote_config.h"
#include "panel/adapters/quib_adapter.h"
#include "platform/errors/panel_exception.h"
#include "platform/json/yaml.h"
#include "platform/preferences/preferences_store.h"
#include "support/fake_secret_store.h"
#include "support/log_capture.h"
#include "support/quib_adapter_access.h"
#include "support/standin_subscription.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One `proxies` entry given as YAML, as both trees.
std::optional<Server> convert(const QByteArray &yaml, int index = 0)
{
    // Typed reads scalars as numbers and booleans, while Text keeps every scalar as written. The
    // converter takes both so a port can be read as a number while names such as 2024 or passwords
    // such as 012345 keep their exact text.
    const Json typed = yamlToJson(yaml, YamlScalarPolicy::Typed);
    const Json text = yamlToJson(yaml, YamlScalarPolicy::Text);
    return QuibAdapter::_clashProxyToServer(typed, index, text);
}

// The same entry as the `index`th of a whole subscription (the entries
// before it are of a type the import skips), for the one-parse path.
QByteArray asSubscription(const QByteArray &entry, int index)
{
    // The import skips each socks5 filler, so the entry under test lands at position `index` and
    // must get the same id (index + 1) as convert() gives it.
    QByteArray doc = "proxies:\n";
    for (int i = 0; i < index; ++i)
        doc += "  - {name: skip, type: socks5, server: s, port: 1}\n";
    QByteArray indented;
    for (const QByteArray &line : entry.split('\n'))
        if (!line.isEmpty())
            indented += (indented.isEmpty() ? "  - " : "    ") + line + '\n';
    return doc + indented;
}

// Every line, the last one included, ends in a newline.
QByteArray lines(std::initializer_list<const char *> ls)
{
    QByteArray out;
    for (const char *l : ls)
        out += QByteArray(l) + '\n';
    return out;
}

} // namespace

class TestClashImport : public QObject {
    Q_OBJECT
private:
    // Holds the preferences file each adapter is built on; it lives for the whole test case.
    QTemporaryDir m_dir;
    std::unique_ptr<QuibAdapter> m_adapter;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // A fresh preferences store, fake secret store and adapter for every test function, so the
        // subscription error and the rule lists from one case cannot leak into the next.
        auto prefs = std::make_shared<PreferencesStore>(m_dir.filePath(QStringLiteral("p.ini")));
        auto store = std::make_shared<AuthStore>(std::make_shared<FakeSecretStore>(), prefs);
        m_adapter = std::make_unique<QuibAdapter>(store, QStringLiteral("https://panel.test"),
                                                  std::make_shared<RemoteConfig>(BuildSettings{}));
    }

    void proxyEntries_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("expected"); // the server's raw map, "" = skipped

        // Every converted map carries id = index + 1, rate "1.0" and empty tags. The all-digit
        // password stays text, and udp does not appear in the result.
        QTest::newRow("ss with a digits-only password as written")
            << lines({"name: 🇭🇰 香港 01", "type: ss", "server: hk.example.org", "port: 8388",
                      "cipher: chacha20-ietf-poly1305", "password: 012345", "udp: true"})
            << 0
            << QByteArray(R"({"id":1,"name":"🇭🇰 香港 01","host":"hk.example.org","port":8388,"rate":"1.0","tags":[],)"
                          R"("type":"ss","cipher":"chacha20-ietf-poly1305","password":"012345"})");
        // The plugin name is kept, but plugin-opts is not copied into the map.
        QTest::newRow("ss keeps its plugin")
            << lines({"name: o", "type: ss", "server: o.example.org", "port: 8388", "cipher: aes-128-gcm",
                      "password: p", "plugin: obfs", "plugin-opts: {mode: tls, host: bing.com}"})
            << 0
            << QByteArray(R"({"id":1,"name":"o","host":"o.example.org","port":8388,"rate":"1.0","tags":[],)"
                          R"("type":"ss","cipher":"aes-128-gcm","password":"p","plugin":"obfs"})");
        // At index 2 the id is 3. Without cipher and password the defaults aes-256-gcm and "" are
        // filled in, and the name typed as a number keeps its text.
        QTest::newRow("ss defaults, name typed as a number keeps its text")
            << lines({"name: 2024", "type: ss", "server: 203.0.113.9", "port: 443"}) << 2
            << QByteArray(R"({"id":3,"name":"2024","host":"203.0.113.9","port":443,"rate":"1.0","tags":[],)"
                          R"("type":"ss","cipher":"aes-256-gcm","password":""})");
        // This shows how the keys are renamed: alterId becomes alter_id, ws-opts path becomes
        // path, its Host header becomes host2, tls true becomes "tls", servername becomes sni and
        // client-fingerprint becomes fingerprint.
        QTest::newRow("vmess ws with tls")
            << lines({"name: v", "type: vmess", "server: v.example.org", "port: 443", "uuid: u-1", "alterId: 64",
                      "network: ws", "tls: true", "servername: sni.example.org", "client-fingerprint: chrome",
                      "skip-cert-verify: true", "ws-opts: {path: /ws, headers: {Host: cdn.example.org}}"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"v","host":"v.example.org","port":443,"rate":"1.0","tags":[],"type":"vmess",)"
                   R"("uuid":"u-1","alter_id":64,"network":"ws","path":"/ws","host2":"cdn.example.org","tls":"tls",)"
                   R"("sni":"sni.example.org","fingerprint":"chrome","skip-cert-verify":true})");
        // A bare vmess entry gets alter_id 0 and network tcp, and every other transport field is
        // an explicit null.
        QTest::newRow("vmess defaults: alter id 0, tcp, no tls")
            << lines({"name: v", "type: vmess", "server: v.example.org", "port: 80", "uuid: u-1"}) << 0
            << QByteArray(
                   R"({"id":1,"name":"v","host":"v.example.org","port":80,"rate":"1.0","tags":[],"type":"vmess",)"
                   R"("uuid":"u-1","alter_id":0,"network":"tcp","path":null,"host2":null,"tls":null,)"
                   R"("sni":null,"fingerprint":null,"skip-cert-verify":null})");
        // The alter_id spelling is read as well as alterId. For grpc the service name goes into
        // path, and a ws-opts that is not a mapping is ignored.
        QTest::newRow("vmess alter_id spelling and grpc service name")
            << lines({"name: v", "type: vmess", "server: v.example.org", "port: 443", "uuid: u", "alter_id: 2",
                      "network: grpc", "grpc-opts: {grpc-service-name: svc}", "ws-opts: 7"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"v","host":"v.example.org","port":443,"rate":"1.0","tags":[],"type":"vmess",)"
                   R"("uuid":"u","alter_id":2,"network":"grpc","path":"svc","host2":null,"tls":null,)"
                   R"("sni":null,"fingerprint":null,"skip-cert-verify":null})");
        // A port given as text is read as the number 8443. A trojan entry always gets tls "tls",
        // and with no network key its network stays null, unlike vmess and vless which default to
        // tcp.
        QTest::newRow("trojan with the port as text, no network")
            << lines({"name: t", "type: trojan", "server: t.example.org", "port: \"8443\"", "password: pw",
                      "servername: s.example.org"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"t","host":"t.example.org","port":8443,"rate":"1.0","tags":[],"type":"trojan",)"
                   R"("password":"pw","tls":"tls","sni":"s.example.org","fingerprint":null,"network":null,)"
                   R"("path":null,"host2":null,"skip-cert-verify":null})");
        // reality-opts with a public key makes tls "reality" even though tls is false. The short
        // id 0123 keeps its leading zero as text.
        QTest::newRow("vless reality with tls false")
            << lines({"name: r", "type: vless", "server: r.example.org", "port: 443", "uuid: u", "tls: false",
                      "flow: xtls-rprx-vision", "servername: www.example.com",
                      "reality-opts: {public-key: PBK, short-id: 0123}"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"r","host":"r.example.org","port":443,"rate":"1.0","tags":[],"type":"vless",)"
                   R"("uuid":"u","network":"tcp","path":null,"host2":null,"tls":"reality","sni":"www.example.com",)"
                   R"("fingerprint":null,"reality_pbk":"PBK","reality_short_id":"0123","flow":"xtls-rprx-vision"})");
        // An empty reality-opts does not make the entry reality. tls written as the quoted text
        // "true" still counts as tls.
        QTest::newRow("vless empty reality-opts and tls as the text true")
            << lines({"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: u", "tls: \"true\"",
                      "reality-opts: {}"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"l","host":"l.example.org","port":443,"rate":"1.0","tags":[],"type":"vless",)"
                   R"("uuid":"u","network":"tcp","path":null,"host2":null,"tls":"tls","sni":null,)"
                   R"("fingerprint":null,"reality_pbk":null,"reality_short_id":null,"flow":null})");
        // For anytls, ech-opts config goes to ech_config, and the session options are copied as
        // numbers, with 0 kept rather than dropped.
        QTest::newRow("anytls with ech and session options")
            << lines({"name: a", "type: anytls", "server: a.example.org", "port: 443", "password: 0099",
                      "sni: a.example.org", "ech-opts: {config: ECHCFG}", "idle-session-timeout: 30",
                      "min-idle-session: 0"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"a","host":"a.example.org","port":443,"rate":"1.0","tags":[],"type":"anytls",)"
                   R"("password":"0099","tls":"tls","sni":"a.example.org","fingerprint":null,"reality_pbk":null,)"
                   R"("reality_short_id":null,"ech_config":"ECHCFG","skip-cert-verify":null,)"
                   R"("idle-session-timeout":30,"min-idle-session":0})");
        // An up speed written as "30 Mbps" is read as 30. Both up/down and up-mbps/down-mbps forms
        // are accepted and end as up_mbps and down_mbps.
        QTest::newRow("hysteria2 speeds from text and number")
            << lines({"name: h", "type: hysteria2", "server: h.example.org", "port: 443", "password: p", "up: 30 Mbps",
                      "down-mbps: 100"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"h","host":"h.example.org","port":443,"rate":"1.0","tags":[],"type":"hysteria2",)"
                   R"("password":"p","sni":null,"skip-cert-verify":null,"up_mbps":30,"down_mbps":100})");
        // hy2 becomes type hysteria2, auth is taken as the password and servername as sni. The
        // unreadable "fast" leaves up_mbps out entirely, and 50.5 ends as 50.
        QTest::newRow("hy2 with auth, unreadable up, real down")
            << lines({"name: h", "type: hy2", "server: h.example.org", "port: 443", "auth: secret", "up: fast",
                      "down: 50.5", "servername: s"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"h","host":"h.example.org","port":443,"rate":"1.0","tags":[],"type":"hysteria2",)"
                   R"("password":"secret","sni":"s","skip-cert-verify":null,"down_mbps":50})");
        // alpn given as a single text becomes a one-element list. Without congestion_control the
        // value bbr is filled in.
        QTest::newRow("tuic with alpn as text")
            << lines({"name: q", "type: tuic", "server: q.example.org", "port: 443", "uuid: u", "password: p",
                      "alpn: h3"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"q","host":"q.example.org","port":443,"rate":"1.0","tags":[],"type":"tuic",)"
                   R"("uuid":"u","password":"p","sni":null,"skip-cert-verify":null,"alpn":["h3"],)"
                   R"("congestion_control":"bbr"})");
        // An empty alpn is left out rather than kept as an empty list. Missing uuid and password
        // become empty strings.
        QTest::newRow("tuic with empty alpn and a congestion control")
            << lines({"name: q", "type: tuic", "server: q.example.org", "port: 443", "alpn: \"\"",
                      "congestion_control: cubic"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"q","host":"q.example.org","port":443,"rate":"1.0","tags":[],"type":"tuic",)"
                   R"("uuid":"","password":"","sni":null,"skip-cert-verify":null,"congestion_control":"cubic"})");
        // Fields at every depth that YAML would type as numbers or booleans (1e3, 10, 0x1F, 0777,
        // 1.50, true) keep their text as written.
        QTest::newRow("nested fields typed as numbers keep their text")
            << lines({"name: 1e3", "type: vmess", "server: 10", "port: 443", "uuid: 0x1F", "network: ws",
                      "servername: true", "ws-opts: {path: 0777, headers: {Host: 1.50}}"})
            << 0
            << QByteArray(R"({"id":1,"name":"1e3","host":"10","port":443,"rate":"1.0","tags":[],"type":"vmess",)"
                          R"("uuid":"0x1F","alter_id":0,"network":"ws","path":"0777","host2":"1.50","tls":null,)"
                          R"("sni":"true","fingerprint":null,"skip-cert-verify":null})");
        // Anchors resolve per key. The aliased 08443 is the number 8443 as a port but the text
        // "08443" as a password. sni takes "007" over servername, and network gets the aliased
        // text "007".
        QTest::newRow("an alias takes the form of the key it stands under")
            << lines({"name: n", "type: trojan", "server: t.example.org", "port: &p 08443", "password: *p",
                      "sni: &s 007", "servername: x", "network: *s"})
            << 0
            << QByteArray(
                   R"({"id":1,"name":"n","host":"t.example.org","port":8443,"rate":"1.0","tags":[],"type":"trojan",)"
                   R"("password":"08443","tls":"tls","sni":"007","fingerprint":null,"network":"007",)"
                   R"("path":null,"host2":null,"skip-cert-verify":null})");
        // Without a name the entry is named after its id, so position 4 gives "Node 5".
        QTest::newRow("no name at position 4")
            << lines({"type: ss", "server: s.example.org", "port: 1"}) << 4
            << QByteArray(R"({"id":5,"name":"Node 5","host":"s.example.org","port":1,"rate":"1.0","tags":[],)"
                          R"("type":"ss","cipher":"aes-256-gcm","password":""})");
        QTest::newRow("unknown type skipped")
            << lines({"name: s", "type: socks5", "server: s", "port: 1080"}) << 0 << QByteArray();
        // Type names are matched case-sensitively: "hy2" is accepted but "HY2" is skipped.
        QTest::newRow("upper-case HY2 skipped")
            << lines({"name: s", "type: HY2", "server: s", "port: 443"}) << 0 << QByteArray();
        // A port of 0, a port that is not a number, and a missing server each make the entry
        // skipped rather than an error.
        QTest::newRow("port 0 skipped") << lines({"name: s", "type: ss", "server: s", "port: 0"}) << 0 << QByteArray();
        QTest::newRow("port not a number skipped")
            << lines({"name: s", "type: ss", "server: s", "port: https"}) << 0 << QByteArray();
        QTest::newRow("no server skipped") << lines({"name: s", "type: ss", "port: 443"}) << 0 << QByteArray();
    }

    void proxyEntries()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(int, index);
        QFETCH(QByteArray, expected);
        const std::optional<Server> server = convert(yaml, index);
        // The whole import parses once and must read every field the same.
        const QList<Server> imported = m_adapter->_parseClashProxies(QString::fromUtf8(asSubscription(yaml, index)));
        // For a skipped entry the single converter returns nothing and the whole import yields no
        // servers, because the socks5 fillers before it are skipped too.
        if (expected.isEmpty()) {
            QVERIFY(!server);
            QVERIFY(imported.isEmpty());
            return;
        }
        QVERIFY(server);
        // Both sides go through dumpJson, so the expected literal is compared in the same
        // serialized form as the converted map.
        QCOMPARE(dumpJson(server->raw()), dumpJson(parseJson(expected)));
        // Exactly one server, because the fillers never count.
        QCOMPARE(imported.size(), 1);
        QCOMPARE(dumpJson(imported.first().raw()), dumpJson(parseJson(expected)));
    }

    void recordFieldsFromTheMap()
    {
        const auto reality = convert(lines({"name: r", "type: vless", "server: r.example.org", "port: 443", "uuid: u",
                                            "tls: false", "reality-opts: {public-key: K, short-id: S}"}));
        QVERIFY(reality);
        // The typed record fields are filled from the same map that raw() returns, so they must
        // agree with the proxyEntries expectations.
        QVERIFY(reality->isReality());
        QCOMPARE(reality->realityPublicKey, std::optional<QString>(QStringLiteral("K")));
        QCOMPARE(reality->realityShortId, std::optional<QString>(QStringLiteral("S")));
        const auto vmess = convert(lines({"name: v", "type: vmess", "server: v", "port: 1"}));
        QCOMPARE(vmess->alterId, std::optional<qint64>(0));
        QCOMPARE(vmess->network, std::optional<QString>(QStringLiteral("tcp")));
        const auto trojan = convert(lines({"name: t", "type: trojan", "server: t", "port: 1"}));
        // trojan leaves network unset, while vmess above defaults it to tcp.
        QCOMPARE(trojan->network, std::nullopt);
        const auto ss = convert(lines({"name: 2024", "type: ss", "server: s", "port: 1", "password: 012345"}));
        QCOMPARE(ss->name, QStringLiteral("2024"));
        QCOMPARE(ss->password, std::optional<QString>(QStringLiteral("012345")));
    }

    void nameOfAnotherKindFailsTheConversion()
    {
        // A name that is a list or a type that is a mapping makes the single-entry converter
        // throw, whereas the whole import in documents skips such entries and goes on.
        QVERIFY_THROWS_EXCEPTION(JsonError, convert(lines({"name: [a, b]", "type: ss", "server: s", "port: 1"})));
        QVERIFY_THROWS_EXCEPTION(JsonError, convert(lines({"name: n", "type: {x: 1}", "server: s", "port: 1"})));
    }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QStringList>("direct");
        QTest::addColumn<QStringList>("proxy");

        // A suffix written with or without its leading dot becomes ".example.org". Duplicate
        // suffixes are both kept here, unlike keywords.
        QTest::newRow("suffix with and without dot both kept")
            << lines({"- DOMAIN-SUFFIX,example.org,DIRECT", "- DOMAIN-SUFFIX,.example.org,DIRECT"})
            << QStringList{".example.org", ".example.org"} << QStringList{};
        // Keywords are stored with the prefix "KEYWORD:" and a repeated one appears only once.
        QTest::newRow("keyword given twice kept once")
            << lines({"- DOMAIN-KEYWORD,ads,Proxy", "- DOMAIN-KEYWORD,ads,Proxy"}) << QStringList{}
            << QStringList{"KEYWORD:ads"};
        // MATCH, GEOIP and GEOSITE rules add nothing to either list, whatever their target.
        QTest::newRow("match and geoip ignored")
            << lines({"- MATCH,Proxy", "- GEOIP,CN,Proxy", "- GEOSITE,google,Proxy", "- GEOIP,CN,DIRECT"})
            << QStringList{} << QStringList{};
        // The trailing no-resolve option is allowed. IPv4 and IPv6 CIDRs are kept as written, and
        // the target picks the list.
        QTest::newRow("cidr with no-resolve")
            << lines({"- IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "- IP-CIDR6,2001:db8::/32,Proxy,no-resolve"})
            << QStringList{"10.0.0.0/8"} << QStringList{"2001:db8::/32"};
        // Rule types and targets are matched without regard to case; a plain DOMAIN is kept
        // without a dot.
        QTest::newRow("lower case type and target") << lines({"- domain-suffix,x.com,direct", "- domain,y.com,proxy"})
                                                    << QStringList{".x.com"} << QStringList{"y.com"};
        // REJECT lands in the proxy list. Spaces around each field are trimmed, lines with only
        // two fields are ignored, and PROCESS-NAME is not taken.
        QTest::newRow("reject counts as proxy, blanks trimmed, short lines ignored")
            << lines({"- ' DOMAIN , ads.example.org , REJECT '", "- DOMAIN-SUFFIX,only-two",
                      "- PROCESS-NAME,x.exe,DIRECT"})
            << QStringList{} << QStringList{"ads.example.org"};
    }

    void rules()
    {
        QFETCH(QByteArray, rules);
        QFETCH(QStringList, direct);
        QFETCH(QStringList, proxy);
        const Json doc = yamlToJson("rules:\n" + rules);
        QCOMPARE(QuibAdapter::_parseClashDirectRules(doc), direct);
        QCOMPARE(QuibAdapter::_parseClashProxyRules(doc), proxy);
    }

    void documents_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<qint64>>("ids");
        // "-" stands for no error, since lastSubscriptionError is optional.
        QTest::addColumn<QString>("error");      // lastSubscriptionError after the call; "-" = none
        QTest::addColumn<QStringList>("direct"); // the direct rules after the call

        // The test seeds the rules with ".old.example". `replaced` means this document's rules
        // took their place, and `kept` means the call left the old ones untouched.
        const QByteArray rules = "rules:\n  - DOMAIN-SUFFIX,new.example,DIRECT\n";
        const QStringList replaced{QStringLiteral(".new.example")};
        const QStringList kept{QStringLiteral(".old.example")};
        // Ids follow the position in the list, so skipping the middle entry leaves a gap: 1 and 3.
        QTest::newRow("one skipped entry in the middle")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: a, port: 1}\n"
                          "  - {name: b, type: socks5, server: b, port: 2}\n"
                          "  - {name: c, type: trojan, server: c, port: 3}\n") +
                   rules
            << QList<qint64>{1, 3} << QStringLiteral("-") << replaced;
        // A text that is only blanks and a comment counts as empty. It sets the error and leaves
        // the earlier rules in place.
        QTest::newRow("empty text") << QByteArray("  \n# only a comment\n") << QList<qint64>{}
                                    << QStringLiteral("订阅内容为空") << kept;
        // An empty or missing proxies list gives the same error, and the rules of that document
        // are not applied.
        QTest::newRow("empty proxies") << QByteArray("proxies: []\n") + rules << QList<qint64>{}
                                       << QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）")
                                       << kept;
        QTest::newRow("missing proxies") << rules << QList<qint64>{}
                                         << QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）")
                                         << kept;
        // The count covers all six entries, but the message names only the first five types. Even
        // with no usable server, the document's rules replace the old ones.
        QTest::newRow("six unsupported types")
            << QByteArray("proxies:\n  - {type: socks5, server: a, port: 1}\n  - {type: snell, server: a, port: 1}\n"
                          "  - {type: wireguard, server: a, port: 1}\n  - {type: ssr, server: a, port: 1}\n"
                          "  - {type: ssh, server: a, port: 1}\n  - {type: hysteria, server: a, port: 1}\n") +
                   rules
            << QList<qint64>{}
            << QStringLiteral("节点协议暂不支持（共 6 个，类型: socks5, snell, wireguard, ssr, ssh）") << replaced;
        // An entry with no type is named "?" in the list of unsupported types.
        QTest::newRow("entry without type is shown as ?")
            << QByteArray("proxies:\n  - {server: a, port: 1}\n") + rules << QList<qint64>{}
            << QStringLiteral("节点协议暂不支持（共 1 个，类型: ?）") << replaced;
        // Malformed entries are skipped like unsupported ones; the rest stay.
        QTest::newRow("entry that is not a mapping")
            << QByteArray("proxies:\n  - ss://abc\n  - {name: c, type: trojan, server: c, port: 3}\n") + rules
            << QList<qint64>{2} << QStringLiteral("-") << replaced;
        QTest::newRow("server a list, name a mapping, type a list")
            << QByteArray("proxies:\n  - {name: p, type: ss, server: [a, b], port: 1}\n"
                          "  - {name: {x: 1}, type: ss, server: s, port: 1}\n"
                          "  - {name: q, type: [ss], server: s, port: 1}\n"
                          "  - {name: ok, type: ss, server: s, port: 1}\n") +
                   rules
            << QList<qint64>{4} << QStringLiteral("-") << replaced;
        // When every entry is malformed the unsupported-types error is set, with the non-mapping 7
        // counted as "?".
        QTest::newRow("only malformed entries")
            << QByteArray("proxies:\n  - {name: p, type: ss, server: [a, b], port: 1}\n  - 7\n") + rules
            << QList<qint64>{} << QStringLiteral("节点协议暂不支持（共 2 个，类型: ss, ?）") << replaced;
        // A rules value that is not a list yields no direct rules and no error; the servers are
        // still imported.
        QTest::newRow("rules that are no list")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: a, port: 1}\nrules: nope\n") << QList<qint64>{1}
            << QStringLiteral("-") << QStringList{};
    }

    void documents()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<qint64>, ids);
        QFETCH(QString, error);
        QFETCH(QStringList, direct);
        // Seeds the earlier rules, so each case can tell whether the document replaced them or
        // left them alone.
        QuibAdapterTestAccess::subscriptionDirectRules(*m_adapter) = {QStringLiteral(".old.example")};
        const QList<Server> servers = m_adapter->_parseClashProxies(QString::fromUtf8(text));
        QList<qint64> got;
        for (const Server &s : servers)
            got << s.id;
        QCOMPARE(got, ids);
        QCOMPARE(QuibAdapterTestAccess::lastSubscriptionError(*m_adapter).value_or(QStringLiteral("-")), error);
        QCOMPARE(QuibAdapterTestAccess::subscriptionDirectRules(*m_adapter), direct);
    }

    // As in a real subscription: two placeholder entries (whose `server` is a
    // list) among 29 good ones. Each skipped entry gets one debug line naming
    // its index and field, never its value.
    void placeholderEntriesAmongGoodOnes()
    {
        // Both placeholders have a list as server, so they are skipped. They carry the texts the
        // log must not leak.
        QByteArray doc =
            "proxies:\n"
            "  - {name: '剩余流量：98.5 GB', type: ss, server: [placeholder-1], port: 1, password: pw-secret}\n"
            "  - {name: '套餐到期：2026-12-31', type: ss, server: [placeholder-2], port: 1}\n";
        for (int i = 0; i < 29; ++i)
            doc += "  - {name: n" + QByteArray::number(i) + ", type: trojan, server: t" + QByteArray::number(i) +
                   ".example.org, port: 443, password: p}\n";
        LogCapture log;
        const QList<Server> servers = m_adapter->_parseClashProxies(QString::fromUtf8(doc));
        // All 29 trojan entries survive, and the first gets id 3 because it sits at position 2.
        QCOMPARE(servers.size(), 29);
        QCOMPARE(servers.first().id, qint64(3));
        QCOMPARE(servers.last().name, QStringLiteral("n28"));
        // Skipped placeholders among good entries are not an error.
        QVERIFY(!QuibAdapterTestAccess::lastSubscriptionError(*m_adapter));
        QStringList skipped;
        for (const QString &line : log.lines())
            if (line.contains(QStringLiteral("skipped")))
                skipped << line;
        QCOMPARE(skipped.size(), 2);
        // The log line names the entry index and the offending field, which is enough to locate
        // the entry.
        QVERIFY2(skipped[0].contains(QStringLiteral("proxies[0]")) && skipped[0].contains(QStringLiteral("'server'")),
                 qPrintable(skipped[0]));
        QVERIFY2(skipped[1].contains(QStringLiteral("proxies[1]")), qPrintable(skipped[1]));
        // Neither the server value nor the password may reach the log.
        QVERIFY(!log.text().contains("placeholder-1"));
        QVERIFY(!log.text().contains("pw-secret"));
    }

    void brokenDocumentsFail_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not yaml") << QByteArray("proxies: [unclosed\n  - {");
        QTest::newRow("two documents") << QByteArray("proxies: []\n---\nproxies: []\n");
        QTest::newRow("a scalar") << QByteArray("just some text");
        QTest::newRow("a list") << QByteArray("- a\n- b\n");
        // A key that is a number, even inside a single entry, fails the whole document rather than
        // skipping that entry.
        QTest::newRow("numeric key") << QByteArray("proxies:\n  - {80: x, type: ss, server: a, port: 1}\n");
        QTest::newRow("proxies a mapping") << QByteArray("proxies: {a: 1}\n");
        // Seven levels of ten aliases each would expand to ten million scalars; such a document
        // must be refused rather than expanded.
        QTest::newRow("alias bomb") << QByteArray(
            "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
            "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
            "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
            "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\nproxies: [*g]\n");
        // A 17 MiB document fails even though its only content besides an empty proxies list is a
        // comment.
        QTest::newRow("huge") << QByteArray("proxies: []\n#") + QByteArray(17 * 1024 * 1024, 'x');
    }

    void brokenDocumentsFail()
    {
        QFETCH(QByteArray, text);
        // Any std::exception is accepted, since these cases may fail at different layers.
        QVERIFY_THROWS_EXCEPTION(std::exception, m_adapter->_parseClashProxies(QString::fromUtf8(text)));
    }

    void demoSubscriptionHasEveryProtocol()
    {
        const QList<Server> servers =
            m_adapter->_parseClashProxies(QString::fromUtf8(StandinSubscriptionServer::demoSubscription()));
        QStringList types;
        for (const Server &s : servers)
            types << s.type + (s.isReality() ? QStringLiteral("+reality") : QString());
        // The demo subscription yields servers in document order, with the reality vless and two
        // hysteria2 entries counted separately.
        QCOMPARE(types, (QStringList{"ss", "vmess", "trojan", "vless", "vless+reality", "anytls", "hysteria2",
                                     "hysteria2", "tuic", "ss"}));
        // The first server's digits-only password and the last server's numeric name must keep
        // their text; the last id is 10.
        QCOMPARE(servers.first().password, std::optional<QString>(QStringLiteral("012345")));
        QCOMPARE(servers.last().name, QStringLiteral("2024"));
        QCOMPARE(servers.last().id, qint64(10));
        QCOMPARE(QuibAdapterTestAccess::subscriptionDirectRules(*m_adapter),
                 (QStringList{".orvex.test", ".cn", "time.windows.com", "10.0.0.0/8", "192.168.0.0/16", "fe80::/10"}));
        QCOMPARE(
            QuibAdapterTestAccess::subscriptionProxyRules(*m_adapter),
            (QStringList{"KEYWORD:google", ".openai.com", "api.telegram.org", "91.108.4.0/22", ".doubleclick.net"}));
        QVERIFY(!QuibAdapterTestAccess::lastSubscriptionError(*m_adapter));
    }
};

QTEST_GUILESS_MAIN(TestClashImport)
#include "tst_clash_import.moc"
