/*
 * Checks the sing-box configuration built from ConfigArgs and servers: whole golden texts, the
 * order and content of route and DNS rules in each proxy mode, rule sets, inbounds, automatic
 * selection, refusals of nodes the core cannot run, and the owner-only config file. Each test
 * fills a ConfigArgs, calls document, autoDocument, text or autoText with servers parsed by
 * serverFrom, and inspects the Json or text that comes back. ruleTexts and compact turn Json into
 * compact strings so that whole rules compare as text. Golden files are read from the test data
 * directory and filled in by expand. init resets two global SingboxConfig flags before every test.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "config/build_settings.h"
#include "services/rule_set_service.h"
#include "singbox_test_args.h"
#include "support/json_compare.h"
#include "support/singbox_schema.h"
#include "support/singbox_start_checks.h"

namespace {

// A minimal runnable VLESS node over TCP with TLS; most tests use it so that only the arguments
// under test change the document.
const char *kVless = R"({"id": 1, "name": "HK", "host": "hk.example.com", "port": 443, "type": "vless",
                         "uuid": "11111111-2222-3333-4444-555555555555", "network": "tcp", "tls": "tls",
                         "sni": "hk.example.com"})";

// Route rules as compact JSON texts, for readable comparisons.
QStringList ruleTexts(const Json &doc, const char *section = "route")
{
    // Each rule is dumped without indentation, so keys appear in the order the document stores
    // them, and the expected strings depend on that order.
    QStringList out;
    for (const Json &r : doc[section]["rules"])
        out.append(QString::fromStdString(r.dump()));
    return out;
}

QString compact(const Json &j) { return QString::fromStdString(j.dump()); }

QByteArray readData(const QString &name)
{
    QFile f(QStringLiteral(ORVEX_TEST_DATA_DIR "/singbox/") + name);
    // An unreadable file gives empty bytes; goldenDocuments reports that case with the file name
    // rather than failing here.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Golden files are written with the test build's own settings (the demo
// settings file); ${...} stand for the values that come from it.
QString expand(QByteArray golden)
{
    // Placeholders are filled from the compiled build settings and from RuleSetService, so the
    // golden files stay valid whatever those values are.
    const BuildSettings &b = BuildSettings::compiled();
    QString t = QString::fromUtf8(golden);
    // The built-in service domains, one per line at the placeholder's indentation.
    const QString marker = QStringLiteral("\"${SERVICE_DOMAINS}\"");
    // Replaces one placeholder at a time and searches again from the start, because each
    // replacement shifts later positions; the loop ends when no placeholder is left.
    for (qsizetype at = t.indexOf(marker); at >= 0; at = t.indexOf(marker)) {
        // On the first line lastIndexOf returns -1, and adding 1 gives position 0.
        const qsizetype lineStart = t.lastIndexOf(u'\n', at) + 1;
        const QString indent = t.mid(lineStart, at - lineStart);
        QStringList services;
        for (const QString &d : SingboxConfig::builtinServiceDomains())
            services.append(QStringLiteral("\"%1\"").arg(d));
        // The marker includes its quotes, so each domain is quoted again here. With six spaces of
        // indentation and built-ins a and b, the result is "a", a newline, six spaces, then "b".
        t.replace(at, marker.size(), services.join(QStringLiteral(",\n") + indent));
    }
    t.replace(QStringLiteral("${CHECK_URL}"), b.connectivityCheckUrl);
    // Every rule set tag's URL placeholder is replaced by that tag's remote URL.
    for (const QString &tag : RuleSetService::tags())
        t.replace(QStringLiteral("${URL:%1}").arg(tag), RuleSetService::remoteUrl(tag));
    return t;
}

} // namespace

class TestSingboxConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt's test mode sends QStandardPaths to test locations, so nothing here touches the user's
    // real files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Reset before every test, so each one starts from the same flag values whatever an
        // earlier test set.
        SingboxConfig::recordFragment = true;
        SingboxConfig::deepFragment = false;
    }

    // The full text, with key order and two-space indentation, for one plain
    // rules-mode connect and one automatic selection with TUN and LAN sharing.
    void goldenDocuments_data()
    {
        QTest::addColumn<QString>("golden");
        QTest::addColumn<bool>("autoSelect");
        QTest::newRow("rules, empty lists, remote rule sets") << "rules_empty.json" << false;
        QTest::newRow("auto select, tun, lan, rules, local geoip") << "auto_tun_lan.json" << true;
    }
    void goldenDocuments()
    {
        QFETCH(QString, golden);
        QFETCH(bool, autoSelect);
        ConfigArgs a;
        QString text;
        if (autoSelect) {
            a.tunMode = true;
            a.lanProxy = true;
            // Only geoip-cn gets a local path, so that set is written as a local file while the
            // others stay remote.
            a.ruleSetPaths = QMap<QString, QString>{{QStringLiteral("geoip-cn"), QStringLiteral("C:/rs/geoip-cn.srs")}};
            a.customProxyRules = {QStringLiteral("example.org")};
            a.customDirectRules = {QStringLiteral("10.8.0.0/16"), QStringLiteral("intranet.example")};
            // Subscription rules mix the three input forms: a suffix with a leading dot, a
            // KEYWORD: prefix and a CIDR range.
            a.subscriptionProxyRules = {QStringLiteral(".google.com"), QStringLiteral("KEYWORD:twitter"),
                                        QStringLiteral("91.108.4.0/22")};
            a.subscriptionDirectRules = {QStringLiteral(".baidu.com"), QStringLiteral("1.0.1.0/24")};
            a.appProxyDomains = {QStringLiteral("telegram.org")};
            a.appDirectDomains = {QStringLiteral("steampowered.com")};
            a.moduleRules = {
                ModuleRule{QStringLiteral("DOMAIN-SUFFIX"), QStringLiteral("ads.example"), QStringLiteral("REJECT")}};
            a.serviceDomains = {QStringLiteral("panel.example.net")};
            a.userUuid = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
            // Automatic selection over two nodes; the second is trojan over a WebSocket transport
            // with its own host header.
            text = a.autoText({serverFrom(kVless),
                               serverFrom(R"({"name": "JP", "host": "jp.example.com", "port": 8443, "type": "trojan",
                                             "password": "pw", "network": "ws", "path": "/t", "host2": "cdn.example.com"})")});
        } else {
            text = a.text(serverFrom(kVless));
        }
        const QByteArray expected = readData(golden);
        // The golden files end with a newline that the generated text lacks. On a mismatch the
        // whole generated document is printed, since the comparison output alone does not show all
        // of it.
        if (text + u'\n' != expand(expected))
            qWarning().noquote() << text; // shows the whole document when it differs
        // An empty expected text means the golden file could not be read.
        QVERIFY2(!expected.isEmpty(), qPrintable(golden));
        QCOMPARE(text + u'\n', expand(expected));
    }

    void rulesModeEmptyLists()
    {
        const Json doc = ConfigArgs{}.document(serverFrom(kVless));
        // With default arguments the route has seven rules: sniffing, DNS hijack, private ranges
        // direct, the cn suffix and the two cn rule sets direct, then the non-cn geosite set
        // through the proxy.
        QCOMPARE(
            ruleTexts(doc),
            QStringList({
                R"({"action":"sniff"})",
                R"({"protocol":"dns","action":"hijack-dns"})",
                R"({"ip_cidr":["127.0.0.0/8","10.0.0.0/8","172.16.0.0/12","192.168.0.0/16","100.64.0.0/10"],"outbound":"direct"})",
                R"({"domain_suffix":["cn"],"outbound":"direct"})",
                R"({"rule_set":"geosite-cn","outbound":"direct"})",
                R"({"rule_set":"geoip-cn","outbound":"direct"})",
                R"({"rule_set":"geosite-geolocation-!cn","outbound":"proxy"})",
            }));
        QCOMPARE(doc["route"]["rule_set"].size(), 3u);
        for (const Json &rs : doc["route"]["rule_set"])
            QCOMPARE(rs["type"], "remote");
        // Four DNS rules: the first starts with the service-domain suffixes and the last sends the
        // cn suffix to the server tagged "ali".
        const QStringList dnsRules = ruleTexts(doc, "dns");
        QCOMPARE(dnsRules.size(), 4);
        QVERIFY(dnsRules.at(0).startsWith(QLatin1String(R"({"domain_suffix":[)")));
        QCOMPARE(dnsRules.at(3), QStringLiteral(R"({"domain_suffix":["cn"],"server":"ali"})"));
        QCOMPARE(doc["route"]["final"], "proxy");
    }

    void globalMode()
    {
        ConfigArgs a;
        a.proxyMode = ProxyMode::global;
        // In global mode the final outbound stays "proxy" even with this setting off.
        a.defaultFinalProxy = false;
        const Json doc = a.document(serverFrom(kVless));
        // Global mode writes no rule_set section and no route or DNS rule refers to a rule set.
        QVERIFY(!doc["route"].contains("rule_set"));
        QCOMPARE(doc["route"]["final"], "proxy");
        for (const QString &r : ruleTexts(doc, "dns"))
            QVERIFY2(!r.contains(QLatin1String("rule_set")), qPrintable(r));
        for (const QString &r : ruleTexts(doc))
            QVERIFY2(!r.contains(QLatin1String("rule_set")), qPrintable(r));
    }

    void finalOutbound_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("defaultFinalProxy");
        QTest::addColumn<QString>("final");
        // Only rules mode honours defaultFinalProxy: global always ends at the proxy and direct
        // mode always ends direct.
        QTest::newRow("rules, proxy") << int(ProxyMode::rules) << true << "proxy";
        QTest::newRow("rules, direct") << int(ProxyMode::rules) << false << "direct";
        QTest::newRow("global ignores setting") << int(ProxyMode::global) << false << "proxy";
        QTest::newRow("direct ignores setting") << int(ProxyMode::direct) << true << "direct";
    }
    void finalOutbound()
    {
        QFETCH(int, mode);
        QFETCH(bool, defaultFinalProxy);
        ConfigArgs a;
        a.proxyMode = ProxyMode(mode);
        a.defaultFinalProxy = defaultFinalProxy;
        // QTEST compares the value against the row's "final" column directly.
        QTEST(QString::fromStdString(a.document(serverFrom(kVless))["route"]["final"].get<std::string>()), "final");
    }

    void directModeKeepsAppRoutes()
    {
        ConfigArgs a;
        a.proxyMode = ProxyMode::direct;
        a.appProxyDomains = {QStringLiteral("telegram.org")};
        a.customProxyRules = {QStringLiteral("x.com")};
        a.customDirectRules = {QStringLiteral("corp.example"), QStringLiteral("10.1.0.0/16")};
        const QStringList rules = ruleTexts(a.document(serverFrom(kVless)));
        // After the three leading fixed rules, direct mode still writes app proxy domains, custom
        // proxy domains, and custom direct domains and ranges as separate rules, with no cn rules
        // or rule sets among them.
        QCOMPARE(rules.mid(3), QStringList({
                                   R"({"domain_suffix":["telegram.org"],"outbound":"proxy"})",
                                   R"({"domain_suffix":["x.com"],"outbound":"proxy"})",
                                   R"({"domain_suffix":["corp.example"],"outbound":"direct"})",
                                   R"({"ip_cidr":["10.1.0.0/16"],"outbound":"direct"})",
                               }));
    }

    // A custom proxy range is routed to the proxy right after the custom
    // proxy domains, in every mode, as those domains are.
    void customProxyRangesInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("rules") << int(ProxyMode::rules);
        QTest::newRow("global") << int(ProxyMode::global);
        QTest::newRow("direct") << int(ProxyMode::direct);
    }
    void customProxyRangesInEveryMode()
    {
        QFETCH(int, mode);
        ConfigArgs a;
        a.proxyMode = ProxyMode(mode);
        // Ranges and a domain arrive mixed in one list; the IPv4 and IPv6 ranges keep their input
        // order and share one ip_cidr rule.
        a.customProxyRules = {QStringLiteral("9.9.9.0/24"), QStringLiteral("x.com"), QStringLiteral("2001:db8::/32")};
        const QStringList rules = ruleTexts(a.document(serverFrom(kVless)));
        const QString domains = QStringLiteral(R"({"domain_suffix":["x.com"],"outbound":"proxy"})");
        const qsizetype at = rules.indexOf(domains);
        QVERIFY2(at >= 0, qPrintable(rules.join(QLatin1Char('\n'))));
        // value returns an empty string past the end of the list, so a missing range rule fails
        // the comparison instead of reading out of bounds.
        QCOMPARE(rules.value(at + 1),
                 QStringLiteral(R"({"ip_cidr":["9.9.9.0/24","2001:db8::/32"],"outbound":"proxy"})"));
    }

    // Rule texts land in their rule, domains as suffixes without a leading dot
    // (a leading dot would match only the subdomains since sing-box 1.9).
    void rulePlacement()
    {
        ConfigArgs a;
        a.appProxyDomains = {QStringLiteral("tg.example")};
        // The leading dot is stripped, as the expected rule with the bare suffix shows.
        a.appDirectDomains = {QStringLiteral(".steam.example")};
        // The DOMAIN rule becomes an exact domain rule and the IP-CIDR rule a proxy range, while
        // the GEOIP rule adds no rule of its own to the expected list.
        a.moduleRules = {ModuleRule{QStringLiteral("DOMAIN"), QStringLiteral("m.example"), QStringLiteral("DIRECT")},
                         ModuleRule{QStringLiteral("GEOIP"), QStringLiteral("CN"), QStringLiteral("DIRECT")},
                         ModuleRule{QStringLiteral("IP-CIDR"), QStringLiteral("8.8.8.0/24"), QStringLiteral("PROXY")}};
        // The mixed-case domain comes out lower-cased and the empty entry is dropped.
        a.customProxyRules = {QStringLiteral("Proxy.Example"), QStringLiteral("9.9.9.0/24"), QString()};
        a.customDirectRules = {QStringLiteral("direct.example"), QStringLiteral("192.0.2.0/24")};
        a.subscriptionDirectRules = {QStringLiteral(".sub-direct.example"), QStringLiteral("198.51.100.0/24")};
        a.subscriptionProxyRules = {QStringLiteral(".sub-proxy.example"), QStringLiteral("KEYWORD:word"),
                                    QStringLiteral("203.0.113.0/24")};
        const QStringList rules = ruleTexts(a.document(serverFrom(kVless)));
        // Order traced from the expectation: app proxy, app direct, module rules, custom proxy
        // domains then ranges, custom direct domains joined with the built-in cn suffix, custom
        // direct ranges, the cn rule sets, subscription direct, subscription proxy (suffix,
        // keyword, range), and the non-cn set last. "KEYWORD:word" becomes a domain_keyword of
        // "word".
        QCOMPARE(rules.mid(3), QStringList({
                                   R"({"domain_suffix":["tg.example"],"outbound":"proxy"})",
                                   R"({"domain_suffix":["steam.example"],"outbound":"direct"})",
                                   R"({"domain":["m.example"],"outbound":"direct"})",
                                   R"({"ip_cidr":["8.8.8.0/24"],"outbound":"proxy"})",
                                   R"({"domain_suffix":["proxy.example"],"outbound":"proxy"})",
                                   R"({"ip_cidr":["9.9.9.0/24"],"outbound":"proxy"})",
                                   R"({"domain_suffix":["cn","direct.example"],"outbound":"direct"})",
                                   R"({"ip_cidr":["192.0.2.0/24"],"outbound":"direct"})",
                                   R"({"rule_set":"geosite-cn","outbound":"direct"})",
                                   R"({"rule_set":"geoip-cn","outbound":"direct"})",
                                   R"({"domain_suffix":["sub-direct.example"],"outbound":"direct"})",
                                   R"({"ip_cidr":["198.51.100.0/24"],"outbound":"direct"})",
                                   R"({"domain_suffix":["sub-proxy.example"],"outbound":"proxy"})",
                                   R"({"domain_keyword":["word"],"outbound":"proxy"})",
                                   R"({"ip_cidr":["203.0.113.0/24"],"outbound":"proxy"})",
                                   R"({"rule_set":"geosite-geolocation-!cn","outbound":"proxy"})",
                               }));
    }

    // A bare address typed as a rule matches connections to that address:
    // the range of that one address, never a domain suffix.
    void bareAddressesAreRanges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("rules") << int(ProxyMode::rules);
        QTest::newRow("global") << int(ProxyMode::global);
    }
    void bareAddressesAreRanges()
    {
        QFETCH(int, mode);
        ConfigArgs a;
        a.proxyMode = ProxyMode(mode);
        // The padded upper-case IPv6 address is trimmed, lower-cased and given /128, while a bare
        // IPv4 address gets /32.
        a.customProxyRules = {QStringLiteral("9.9.9.9"), QStringLiteral(" 2001:DB8::1 ")};
        a.customDirectRules = {QStringLiteral("192.0.2.7"), QStringLiteral("corp.example")};
        const QStringList rules = ruleTexts(a.document(serverFrom(kVless)));
        QVERIFY2(rules.contains(QStringLiteral(R"({"ip_cidr":["9.9.9.9/32","2001:db8::1/128"],"outbound":"proxy"})")),
                 qPrintable(rules.join(u'\n')));
        QVERIFY2(rules.contains(QStringLiteral(R"({"ip_cidr":["192.0.2.7/32"],"outbound":"direct"})")),
                 qPrintable(rules.join(u'\n')));
        // No rule may carry the direct address as a domain suffix.
        for (const QString &r : rules)
            QVERIFY2(!(r.contains(QLatin1String("domain_suffix")) && r.contains(QLatin1String("192.0.2.7"))),
                     qPrintable(r));
    }

    // One bad rule text (typed, from the subscription, a module or a backup)
    // must not make the core refuse the whole configuration.
    void invalidRuleTextsLeftOut()
    {
        ConfigArgs a;
        a.customProxyRules = {QStringLiteral("good.example"), QStringLiteral("bad domain"),
                              QStringLiteral("\"quoted\"")};
        // An octet out of range and a wildcard domain are both left out.
        a.customDirectRules = {QStringLiteral("300.1.1.0/24"), QStringLiteral("*.wild.example")};
        a.subscriptionProxyRules = {QStringLiteral("10.0.0.0/99"), QStringLiteral("ok.example")};
        a.appProxyDomains = {QStringLiteral("tab\there.example")};
        // A service domain given with a port keeps its host part in the first DNS rule, while the
        // entry with a blank inside is dropped.
        a.serviceDomains = {QStringLiteral("panel.example:8443"), QStringLiteral("bad host")};
        const Json doc = a.document(serverFrom(kVless));
        const QString all = compact(doc);
        // Each bad fragment is searched in the whole compact document, so it must be absent from
        // every section, not only from the route rules.
        for (const char *bad : {"bad domain", "quoted", "300.1.1.0", "wild", "10.0.0.0/99", "tab", "bad host"})
            QVERIFY2(!all.contains(QLatin1String(bad)), bad);
        QVERIFY(all.contains(QLatin1String(R"({"domain_suffix":["good.example"],"outbound":"proxy"})")));
        QVERIFY(all.contains(QLatin1String(R"("ok.example")")));
        QVERIFY(compact(doc["dns"]["rules"][0]).contains(QLatin1String(R"("panel.example")")));
    }

    void serviceDomainsFollowBuiltIns()
    {
        ConfigArgs a;
        const QStringList builtin = SingboxConfig::builtinServiceDomains();
        QVERIFY(!builtin.isEmpty());
        // The extra domain is given before a copy of the first built-in, yet the result holds the
        // built-ins in their own order followed by the extra, with the copy not repeated.
        a.serviceDomains = {QStringLiteral("extra.example"), builtin.first()};
        const Json first = a.document(serverFrom(kVless))["dns"]["rules"][0];
        Json expected = Json::array();
        for (const QString &d : builtin)
            expected.push_back(d.toStdString());
        expected.push_back("extra.example");
        QCOMPARE(first["domain_suffix"], expected);
        QCOMPARE(first["server"], "ali");
    }

    void ruleSetEntries()
    {
        ConfigArgs a;
        a.ruleSetPaths =
            QMap<QString, QString>{{QStringLiteral("geoip-cn"), QStringLiteral("/docs/rule_sets/geoip-cn.srs")}};
        const Json sets = a.document(serverFrom(kVless))["route"]["rule_set"];
        // Three sets in fixed order: geosite-cn, geoip-cn and geosite-geolocation-!cn. Remote ones
        // download through the proxy, with an update interval of 2160h for the first and 168h for
        // the last.
        QCOMPARE(sets.size(), 3u);
        QCOMPARE(sets[0]["type"], "remote");
        QCOMPARE(sets[0]["tag"], "geosite-cn");
        QCOMPARE(sets[0]["update_interval"], "2160h");
        QCOMPARE(sets[0]["download_detour"], "proxy");
        QCOMPARE(QString::fromStdString(sets[0]["url"].get<std::string>()),
                 RuleSetService::remoteUrl(QStringLiteral("geosite-cn")));
        // A configured path turns only that tag into a local binary set, with its keys in the
        // order type, tag, format, path.
        QCOMPARE(compact(sets[1]),
                 QStringLiteral(
                     R"({"type":"local","tag":"geoip-cn","format":"binary","path":"/docs/rule_sets/geoip-cn.srs"})"));
        QCOMPARE(sets[2]["tag"], "geosite-geolocation-!cn");
        QCOMPARE(sets[2]["update_interval"], "168h");
    }

    // With TUN on, no "domain_strategy" in the route: no sing-box release has
    // that key and the core would refuse every TUN connect.
    void tunAndLan()
    {
        ConfigArgs a;
        a.tunMode = true;
        a.lanProxy = true;
        const Json doc = a.document(serverFrom(kVless));
        // The TUN inbound comes first and the mixed inbound second; LAN sharing makes the mixed
        // inbound listen on all interfaces.
        QCOMPARE(doc["inbounds"].size(), 2u);
        QCOMPARE(doc["inbounds"][0]["tag"], "tun-in");
        QCOMPARE(doc["inbounds"][1]["tag"], "mixed-in");
        QCOMPARE(doc["inbounds"][1]["listen"], "0.0.0.0");
        QStringList keys;
        for (auto it = doc["route"].begin(); it != doc["route"].end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        // The exact route key order, with auto_detect_interface present only while TUN is on.
        QCOMPARE(keys, QStringList({"default_domain_resolver", "rule_set", "rules", "final", "auto_detect_interface"}));
        QCOMPARE(doc["dns"]["strategy"], "prefer_ipv4");

        a.tunMode = false;
        a.lanProxy = false;
        const Json plain = a.document(serverFrom(kVless));
        QCOMPARE(plain["inbounds"].size(), 1u);
        // Without LAN sharing the single mixed inbound listens on loopback only.
        QCOMPARE(plain["inbounds"][0]["listen"], "127.0.0.1");
        QVERIFY(!plain["route"].contains("auto_detect_interface"));
    }

    void autoSelectCandidates()
    {
        QList<Server> servers;
        // Ten runnable trojan nodes, of which the group takes only the first eight.
        for (int i = 0; i < 10; ++i)
            servers.append(Server::fromJson(Json{{"name", "n"},
                                                 {"host", QStringLiteral("h%1.example").arg(i).toStdString()},
                                                 {"port", 443},
                                                 {"type", "trojan"},
                                                 {"password", "p"}}));
        const Json doc = ConfigArgs{}.autoDocument(servers);
        const Json &outbounds = doc["outbounds"];
        QCOMPARE(outbounds.size(), 10u); // group, 8 nodes, direct
        QCOMPARE(compact(outbounds[0]["outbounds"]),
                 QStringLiteral(R"(["node-0","node-1","node-2","node-3","node-4","node-5","node-6","node-7"])"));
        QCOMPARE(outbounds[0]["type"], "urltest");
        QCOMPARE(outbounds[0]["tag"], "proxy");
        // The urltest group probes the connectivity check URL from the compiled build settings.
        QCOMPARE(QString::fromStdString(outbounds[0]["url"].get<std::string>()),
                 BuildSettings::compiled().connectivityCheckUrl);
        // Index 0 is the group, so index 3 holds the third node, tagged node-2 from its position
        // in the input.
        QCOMPARE(outbounds[3]["tag"], "node-2");
        QCOMPARE(outbounds[3]["server"], "h2.example");
        // "tag" keeps its place after "type".
        QCOMPARE(QString::fromStdString(outbounds[1].begin().key()), QStringLiteral("type"));
        QCOMPARE(QString::fromStdString(std::next(outbounds[1].begin()).key()), QStringLiteral("tag"));
        QCOMPARE(outbounds[9]["tag"], "direct");
    }

    // sing-box has no xhttp transport. Such a node is left out of automatic
    // selection (its tag is not reused, so tags still match the caller's
    // candidate map) and a direct connect fails with a Chinese text naming it.
    void unsupportedTransport()
    {
        const Server x = serverFrom(R"({"name": "XH", "host": "x.example", "port": 443, "type": "vless",
                                        "uuid": "u", "network": "xhttp", "path": "/x"})");
        QCOMPARE(SingboxConfig::unsupportedTransport(x), std::optional<QString>(QStringLiteral("xhttp")));
        QVERIFY(SingboxConfig::isRunnable(serverFrom(kVless)));
        try {
            ConfigArgs{}.text(x);
            QFAIL("no error for xhttp");
        } catch (const SingboxConfigError &e) {
            QVERIFY(e.message().contains(QLatin1String("xhttp")));
            QVERIFY(e.message().contains(QStringLiteral("不受 sing-box 内核支持")));
            QCOMPARE(QString::fromUtf8(e.what()), e.message());
        }

        // The unsupported node is at index 0, so the runnable one keeps tag node-1 instead of
        // being renumbered to node-0.
        const Json doc = ConfigArgs{}.autoDocument({x, serverFrom(kVless)});
        QCOMPARE(compact(doc["outbounds"][0]["outbounds"]), QStringLiteral(R"(["node-1"])"));
        QCOMPARE(doc["outbounds"][1]["tag"], "node-1");
        QVERIFY(!compact(doc).contains(QLatin1String("xhttp")));

        // When no candidate can run, automatic selection throws instead of writing an empty group.
        QVERIFY_THROWS_EXCEPTION(SingboxConfigError, ConfigArgs{}.autoDocument({x}));
        // Shadowsocks has no transport: its network field is never a transport.
        QVERIFY(
            SingboxConfig::isRunnable(serverFrom(R"({"type": "ss", "host": "h", "port": 8388, "network": "xhttp"})")));
    }

    // The core refuses the whole document on one value it does not take, and
    // the outbound cannot carry a shadowsocks plugin: such a node is left out
    // of automatic selection, and connecting to it fails naming the field.
    void nodeTheCoreCannotRun_data()
    {
        QTest::addColumn<QByteArray>("server");
        // Rows with an empty text must be runnable; the others must be refused with a text
        // containing this fragment.
        QTest::addColumn<QString>("named"); // in the refusal; "" = runnable
        QTest::newRow("vless unknown fingerprint")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "fingerprint": "chrome_psk"})")
            << QStringLiteral("fingerprint 值 chrome_psk");
        // A randomized fingerprint is accepted, unlike the unknown fingerprint names.
        QTest::newRow("trojan randomized fingerprint")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "trojan", "password": "p", "fingerprint": "randomized"})")
            << QString();
        QTest::newRow("vmess tls unknown fingerprint")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vmess", "uuid": "u", "tls": "tls", "fingerprint": "qqbrowser"})")
            << QStringLiteral("fingerprint 值 qqbrowser");
        // Without TLS the fingerprint is not written, so an unknown value does not refuse the
        // node.
        QTest::newRow("vmess without tls writes no fingerprint")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vmess", "uuid": "u", "fingerprint": "qqbrowser"})")
            << QString();
        QTest::newRow("vmess unknown security")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vmess", "uuid": "u", "cipher": "aes-256-gcm"})")
            << QStringLiteral("security 值 aes-256-gcm");
        QTest::newRow("shadowsocks unknown method")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 8388, "type": "ss", "cipher": "aes-128-ccm", "password": "p"})")
            << QStringLiteral("method 值 aes-128-ccm");
        QTest::newRow("shadowsocks 2022 method")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 8388, "type": "ss", "cipher": "2022-blake3-aes-256-gcm", "password": "p"})")
            << QString();
        QTest::newRow("shadowsocks obfs plugin")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 8388, "type": "ss", "cipher": "aes-128-gcm", "password": "p", "plugin": "obfs"})")
            << QStringLiteral("插件 obfs");
        QTest::newRow("shadowsocks shadow-tls plugin")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 8388, "type": "ss", "cipher": "aes-128-gcm", "password": "p", "plugin": "shadow-tls"})")
            << QStringLiteral("插件 shadow-tls");
        // An empty plugin counts as no plugin.
        QTest::newRow("shadowsocks empty plugin")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 8388, "type": "ss", "cipher": "aes-128-gcm", "password": "p", "plugin": ""})")
            << QString();
        // The core reads the port as 16 bits and cannot dial 0; one past
        // int must not be cut down to a port that looks valid.
        QTest::newRow("port past 16 bits")
            << QByteArray(R"({"name": "N", "host": "h", "port": 70000, "type": "trojan", "password": "p"})")
            << QStringLiteral("server_port 值 70000");
        QTest::newRow("negative port")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": -1, "type": "ss", "cipher": "aes-128-gcm", "password": "p"})")
            << QStringLiteral("server_port 值 -1");
        // This is 2^32 + 1, which truncated to 32 bits would become port 1.
        QTest::newRow("port past int")
            << QByteArray(R"({"name": "N", "host": "h", "port": 4294967297, "type": "vless", "uuid": "u"})")
            << QStringLiteral("server_port 值 4294967297");
        // A port given as text is read as a number and checked against the same range.
        QTest::newRow("port as text past 16 bits")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": "65536", "type": "tuic", "uuid": "u", "password": "p"})")
            << QStringLiteral("server_port 值 65536");
        // A missing port is read as 0 and refused.
        QTest::newRow("panel node without port")
            << QByteArray(R"({"name": "N", "host": "h", "type": "hysteria2", "password": "p"})")
            << QStringLiteral("server_port 值 0");
        QTest::newRow("highest port")
            << QByteArray(R"({"name": "N", "host": "h", "port": 65535, "type": "hysteria2", "password": "p"})")
            << QString();
        QTest::newRow("vless flow the core does not know")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "flow": "xtls-rprx-vision-udp443"})")
            << QStringLiteral("flow 值 xtls-rprx-vision-udp443");
        // A host of only blanks counts as no address.
        QTest::newRow("no address") << QByteArray(
                                           R"({"name": "N", "host": " ", "port": 443, "type": "vmess", "uuid": "u"})")
                                    << QStringLiteral("服务器地址");
        // REALITY runs on uTLS and the core refuses it beside ECH, or with a
        // key or short id it cannot decode.
        QTest::newRow("vless reality with ech")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "tls": "reality", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "ech_config": "AEX+DQ=="})")
            << QStringLiteral("REALITY 与 ECH");
        QTest::newRow("anytls reality with ech")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "anytls", "password": "p", "tls": "reality", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "reality_short_id": "0123", "ech_config": "AEX+DQ=="})")
            << QStringLiteral("REALITY 与 ECH");
        // A public key in tls_settings makes the node REALITY even without a tls field, so ECH
        // beside it is refused as well.
        QTest::newRow("trojan reality from tls settings with ech")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "trojan", "password": "p", "tls_settings": {"public_key": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"}, "ech_config": "AEX+DQ=="})")
            << QStringLiteral("REALITY 与 ECH");
        // Without a key the node is not treated as REALITY, so ECH alone is accepted.
        QTest::newRow("reality without key, with ech")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "tls": "reality", "ech_config": "AEX+DQ=="})")
            << QString();
        // An ECH config without base64 padding is accepted.
        QTest::newRow("anytls tls with ech")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "anytls", "password": "p", "ech_config": "AEX+DQ"})")
            << QString();
        QTest::newRow("reality key too short")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "reality_pbk": "PBK"})")
            << QStringLiteral("tls.reality.public_key 值 PBK");
        QTest::newRow("reality key padded")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHy=="})")
            << QStringLiteral("tls.reality.public_key");
        QTest::newRow("reality short id odd")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "reality_short_id": "abc"})")
            << QStringLiteral("tls.reality.short_id 值 abc");
        // Eighteen hex digits are nine bytes, one past the eight-byte limit.
        QTest::newRow("reality short id past 8 bytes")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "reality_short_id": "0123456789abcdef01"})")
            << QStringLiteral("tls.reality.short_id");
        QTest::newRow("reality short id not hex")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "reality_short_id": "zz"})")
            << QStringLiteral("tls.reality.short_id 值 zz");
        QTest::newRow("ech config not base64")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "ech_config": "not base64!"})")
            << QStringLiteral("tls.ech.config");
        QTest::newRow("ech config of another PEM type")
            << QByteArray(
                   R"({"name": "N", "host": "h", "port": 443, "type": "vless", "uuid": "u", "ech_config": "-----BEGIN CERTIFICATE-----\nAEX+DQ==\n-----END CERTIFICATE-----"})")
            << QStringLiteral("tls.ech.config");
    }
    void nodeTheCoreCannotRun()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, named);
        const Server node = serverFrom(server.constData());
        // A runnable node must also pass the key check for every known sing-box release and the
        // start-time checks, so the accepted cases are ones the core would load.
        if (named.isEmpty()) {
            QCOMPARE(SingboxConfig::refusalOf(node), std::nullopt);
            QVERIFY(SingboxConfig::isRunnable(node));
            for (SingboxRelease release : singboxReleases)
                QVERIFY(singboxUnknownKeys(ConfigArgs{}.document(node), release).isEmpty());
            const QStringList atStart = singboxStartRefusals(ConfigArgs{}.document(node));
            QVERIFY2(atStart.isEmpty(), qPrintable(atStart.join(u' ')));
            return;
        }
        const std::optional<QString> refusal = SingboxConfig::refusalOf(node);
        QVERIFY(refusal);
        // A refusal must name the field and value and the node's name inside 「」 brackets.
        QVERIFY2(refusal->contains(named) && refusal->contains(QStringLiteral("「N」")), qPrintable(*refusal));
        QVERIFY(!SingboxConfig::isRunnable(node));
        try {
            ConfigArgs{}.text(node);
            QFAIL("the node was written");
        } catch (const SingboxConfigError &e) {
            // text must throw with the very message refusalOf returns.
            QCOMPARE(e.message(), *refusal);
        }
        // With a runnable node beside it, the refused node is dropped from the group; alone, it
        // makes automatic selection throw.
        const Json doc = ConfigArgs{}.autoDocument({node, serverFrom(kVless)});
        QCOMPARE(compact(doc["outbounds"][0]["outbounds"]), QStringLiteral(R"(["node-1"])"));
        QVERIFY_THROWS_EXCEPTION(SingboxConfigError, ConfigArgs{}.autoDocument({node}));
    }

    // The file holds node credentials: readable by the current user only,
    // also when it replaces a file that others could read.
    void configFileOwnerOnly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("orvex_singbox_debug.json"));
        {
            // A file already exists at the path before the write, so the test covers replacing a
            // file, not only creating one.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // The old file is left readable by group and others, so the test shows that the write
        // removes those rights rather than keeping them.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
        const QString text = ConfigArgs{}.text(serverFrom(kVless));
        QString error;
        QVERIFY2(SingboxConfig::writeConfigFile(path, text, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The whole generated text is read back unchanged.
        QCOMPARE(QString::fromUtf8(f.readAll()), text);
#ifndef Q_OS_WIN
        // Windows has no such bits: there the file gets an owner-only access
        // list, which the tests of the Windows private files check.
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(QFile::permissions(path) & QFileDevice::ReadOwner);
#endif

        // Writing under a directory that does not exist must return false and fill the error text.
        QVERIFY(!SingboxConfig::writeConfigFile(dir.filePath(QStringLiteral("missing/dir/x.json")), text, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSingboxConfig)
#include "tst_singbox_config.moc"
