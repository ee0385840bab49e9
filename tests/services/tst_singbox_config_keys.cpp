/*
 * Checks that every sing-box document the config builder produces uses only keys the supported
 * core releases accept, and passes the checks the core makes as it starts. The grid test parses
 * each server row with Server::fromJson, renders it through ConfigArgs::text and autoText under
 * many setting combinations, and hands each document to singboxUnknownKeys and
 * singboxStartRefusals. Two further tests check those helpers themselves: one that known faults
 * are reported under the right release, the other that start refusals come back word for word. The
 * static SingboxConfig::recordFragment and deepFragment flags are shared state the grid changes,
 * so cleanup resets them after each test function.
 */
#include <QtTest>

#include "singbox_test_args.h"
#include "support/singbox_schema.h"
#include "support/singbox_start_checks.h"

// Registers SingboxRelease with Qt's metatype system so it can be a QTest data column and be read
// back with QFETCH in listKnowsWhatEachReleaseRefuses.
Q_DECLARE_METATYPE(SingboxRelease)

namespace {
// A REALITY public key the core decodes (32 bytes).
const char *const kRealityKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";
} // namespace

// sing-box refuses a configuration with an unknown key and exits. Every
// generated document, for every combination of settings and every protocol,
// transport and TLS variant, is walked against the hand-written list of keys
// each supported release of the core accepts.
class TestSingboxConfigKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode sends QStandardPaths lookups to test-specific locations, so any path the code
    // under test resolves through it stays apart from the user's real directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after each test function and puts recordFragment back on and deepFragment off, because
    // the grid leaves both set to whatever its last combination chose and later functions would
    // inherit that.
    void cleanup()
    {
        SingboxConfig::recordFragment = true;
        SingboxConfig::deepFragment = false;
    }

    void everyCombinationIsAccepted_data()
    {
        // One column: the server description as raw JSON bytes, in the form Server::fromJson
        // reads.
        QTest::addColumn<QByteArray>("server");
        // Each row pairs a row name with a server in the JSON form the app receives. Together they
        // cover vless, vmess, trojan, shadowsocks, hysteria2, tuic and anytls, several transports
        // (tcp, ws, grpc, http, quic, httpupgrade), plain TLS, REALITY in both its flat
        // reality_pbk form and the nested tls_settings form, ECH, and a type the builder does not
        // list.
        const char *rows[][2] = {
            {"vless tcp tls",
             R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "network": "tcp", "sni": "s", "fingerprint": "chrome"})"},
            {"vless reality vision",
             R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "flow": "xtls-rprx-vision", "tls": "reality", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "reality_short_id": "01"})"},
            {"vless reality panel form",
             R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "tls": 1, "tls_settings": {"server_name": "s", "public_key": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "short_id": "ab"}})"},
            {"vless ws ech",
             R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "network": "ws", "path": "/w", "host2": "cdn", "ech_config": "AEX"})"},
            {"vless grpc",
             R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "network": "grpc", "path": "svc"})"},
            {"vless http",
             R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "network": "http", "path": "/h", "host2": "a"})"},
            {"vless quic", R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "network": "quic"})"},
            {"vless httpupgrade",
             R"({"type": "vless", "host": "h", "port": 443, "uuid": "u", "network": "httpupgrade"})"},
            {"vmess plain", R"({"type": "vmess", "host": "h", "port": 443, "uuid": "u", "alter_id": 0})"},
            {"vmess ws tls fingerprint",
             R"({"type": "vmess", "host": "h", "port": 443, "uuid": "u", "network": "ws", "tls": "tls", "fingerprint": "chrome", "host2": "c"})"},
            {"vmess grpc tls",
             R"({"type": "vmess", "host": "h", "port": 443, "uuid": "u", "network": "grpc", "tls": "1"})"},
            {"vmess http", R"({"type": "vmess", "host": "h", "port": 443, "uuid": "u", "network": "http"})"},
            {"trojan tcp", R"({"type": "trojan", "host": "h", "port": 443, "password": "p"})"},
            {"trojan ws", R"({"type": "trojan", "host": "h", "port": 443, "password": "p", "network": "ws"})"},
            {"trojan grpc reality",
             R"({"type": "trojan", "host": "h", "port": 443, "password": "p", "network": "grpc", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"})"},
            {"shadowsocks", R"({"type": "ss", "host": "h", "port": 8388, "cipher": "aes-256-gcm", "password": "p"})"},
            {"hysteria2",
             R"({"type": "hysteria2", "host": "h", "port": 443, "password": "p", "up_mbps": 50, "down_mbps": 100, "skip_cert_verify": 1})"},
            {"tuic",
             R"({"type": "tuic", "host": "h", "port": 443, "uuid": "u", "password": "p", "congestion_control": "cubic"})"},
            {"anytls full",
             R"({"type": "anytls", "host": "h", "port": 443, "password": "p", "alpn": ["h2"], "skip-cert-verify": true, "idle-session-check-interval": 30, "idle-session-timeout": "60", "min-idle-session": 1, "ech_config": "AEX"})"},
            {"guessed type", R"({"type": "unknown", "host": "h", "port": 443, "up_mbps": 10})"},
        };
        // r[0] becomes the QTest row name and r[1] the server bytes.
        for (const auto &r : rows)
            QTest::newRow(r[0]) << QByteArray(r[1]);
    }
    void everyCombinationIsAccepted()
    {
        QFETCH(QByteArray, server);
        // Parsed once per row; the same Server feeds every combination in the loops below.
        const Server s = Server::fromJson(Json::parse(server.toStdString()));
        // The rule lists are filled with plain domains, leading-dot suffixes, a KEYWORD: entry,
        // IPv4 and IPv6 CIDRs and module rules with three different actions, so each document
        // carries several kinds of route rule whose keys are checked.
        ConfigArgs a;
        a.appProxyDomains = {QStringLiteral("tg.example")};
        a.appDirectDomains = {QStringLiteral("steam.example")};
        a.customProxyRules = {QStringLiteral("p.example"), QStringLiteral("9.9.9.0/24")};
        a.customDirectRules = {QStringLiteral("d.example"), QStringLiteral("10.2.0.0/16")};
        a.subscriptionProxyRules = {QStringLiteral(".sp.example"), QStringLiteral("KEYWORD:kw"),
                                    QStringLiteral("1.1.1.0/24")};
        a.subscriptionDirectRules = {QStringLiteral(".sd.example"), QStringLiteral("2.2.2.0/24")};
        a.moduleRules = {ModuleRule{QStringLiteral("DOMAIN"), QStringLiteral("m.example"), QStringLiteral("REJECT")},
                         ModuleRule{QStringLiteral("DOMAIN-KEYWORD"), QStringLiteral("ad"), QStringLiteral("DIRECT")},
                         ModuleRule{QStringLiteral("IP-CIDR6"), QStringLiteral("fd00::/8"), QStringLiteral("PROXY")}};
        a.serviceDomains = {QStringLiteral("svc.example")};
        a.userUuid = QStringLiteral("acc");
        // Local rule-set files are used only in the localSets half of the grid; documents are only
        // generated and inspected, so these paths are never opened.
        QMap<QString, QString> local;
        local.insert(QStringLiteral("geosite-cn"), QStringLiteral("/r/geosite-cn.srs"));
        local.insert(QStringLiteral("geoip-cn"), QStringLiteral("/r/geoip-cn.srs"));
        local.insert(QStringLiteral("geosite-geolocation-!cn"), QStringLiteral("/r/x.srs"));

        // Counts the checked documents so the final QCOMPARE proves every combination was reached,
        // not just that none failed.
        int documents = 0;
        for (ProxyMode mode : {ProxyMode::rules, ProxyMode::global, ProxyMode::direct}) {
            for (bool tun : {false, true}) {
                for (bool lan : {false, true}) {
                    for (bool localSets : {false, true}) {
                        // fragments packs two switches into 0..3: bit 0 sets recordFragment and
                        // bit 1 deepFragment, so 2 turns on deep only and 3 turns on both.
                        // defaultFinalProxy follows the even values 0 and 2, so it is tied to
                        // recordFragment being off rather than varied on its own.
                        for (int fragments = 0; fragments < 4; ++fragments) {
                            a.proxyMode = mode;
                            a.tunMode = tun;
                            a.lanProxy = lan;
                            a.ruleSetPaths = localSets ? RuleSetPaths(local) : RuleSetPaths();
                            a.defaultFinalProxy = fragments % 2 == 0;
                            SingboxConfig::recordFragment = fragments & 1;
                            SingboxConfig::deepFragment = fragments & 2;
                            // Labels the combination in every failure message, since QVERIFY2
                            // otherwise names only the data row.
                            const QString where = QStringLiteral("%1 tun=%2 lan=%3 local=%4 fragments=%5")
                                                      .arg(proxyModeText(mode))
                                                      .arg(tun)
                                                      .arg(lan)
                                                      .arg(localSets)
                                                      .arg(fragments);
                            // Checks both the single-server document and the auto-select document
                            // built from two copies of the same server, so keys that only the
                            // multi-server output adds are walked too.
                            for (const Json &doc : {Json::parse(a.text(s).toStdString()),
                                                    Json::parse(a.autoText({s, s}).toStdString())}) {
                                // A document must pass under every release in singboxReleases; a
                                // key refused by any one of them fails the row, with that release
                                // named in the message.
                                for (SingboxRelease release : singboxReleases) {
                                    const QStringList refused = singboxUnknownKeys(doc, release);
                                    QVERIFY2(refused.isEmpty(), qPrintable(QStringLiteral("%1 (%2): %3")
                                                                               .arg(where, singboxReleaseText(release),
                                                                                    refused.join(u' '))));
                                }
                                // Start refusals are asked once per document, not per release.
                                const QStringList atStart = singboxStartRefusals(doc);
                                QVERIFY2(atStart.isEmpty(),
                                         qPrintable(where + QStringLiteral(": ") + atStart.join(u' ')));
                                ++documents;
                            }
                        }
                    }
                }
            }
        }
        // 3 modes × tun × lan × local sets × 4 fragment settings × 2 documents = 192 documents per
        // server row.
        QCOMPARE(documents, 3 * 2 * 2 * 2 * 4 * 2);
    }

    // The list itself must catch the faults it exists for, in the release
    // that refuses them; an empty path is a document the release accepts.
    void listKnowsWhatEachReleaseRefuses_data()
    {
        // Each row gives a document, the release to judge it under, and either the path expected
        // among the refusals or an empty string when the release must refuse nothing.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<SingboxRelease>("release");
        QTest::addColumn<QString>("path");
        const auto v12 = SingboxRelease::v1_12;
        const auto v13 = SingboxRelease::v1_13;
        const auto v14 = SingboxRelease::v1_14;
        // Fixtures shared by several rows, so one document is judged under different releases and
        // the rows show where acceptance changes.
        const QByteArray blockOutbound = R"({"outbounds": [{"type": "block", "tag": "block"}]})";
        const QByteArray legacyDns = R"({"dns": {"servers": [{"tag": "a", "address": "1.1.1.1"}]}})";
        const QByteArray sniffInbound = R"({"inbounds": [{"type": "mixed", "sniff": true}]})";
        const QByteArray directOverride = R"({"outbounds": [{"type": "direct", "tag": "d", "override_port": 53}]})";
        const QByteArray noPortBind =
            R"({"outbounds": [{"type": "direct", "tag": "d", "bind_address_no_port": true}]})";
        const QByteArray legacyEch =
            R"({"outbounds": [{"type": "vless", "tls": {"ech": {"enabled": true, "pq_signature_schemes_enabled": true}}}]})";
        const QByteArray tunGso = R"({"inbounds": [{"type": "tun", "gso": true}]})";
        const QByteArray rejectAction = R"({"route": {"rules": [{"domain": ["a.example"], "action": "reject"}]}})";
        // Paths are dotted, with [i] for array positions, e.g. route.domain_strategy for a key
        // directly under route.
        QTest::newRow("route domain_strategy")
            << QByteArray(R"({"route": {"domain_strategy": "prefer_ipv4"}})") << v12 << "route.domain_strategy";
        QTest::newRow("misspelled tls key")
            << QByteArray(R"({"outbounds": [{"type": "vless", "tls": {"utls": {"finger_print": "x"}}}]})") << v12
            << "outbounds[0].tls.utls.finger_print";
        // A refused value of an accepted key is reported as path=value, here the xhttp transport
        // type under 1.14.
        QTest::newRow("xhttp transport") << QByteArray(
                                                R"({"outbounds": [{"type": "vless", "transport": {"type": "xhttp"}}]})")
                                         << v14 << "outbounds[0].transport.type=xhttp";
        QTest::newRow("unknown top level") << QByteArray(R"({"logs": {}})") << v13 << "logs";
        // Keys inside logical rules are walked too: the misspelled key two levels deep is reported
        // at route.rules[0].rules[0].
        QTest::newRow("nested rule")
            << QByteArray(
                   R"({"route": {"rules": [{"type": "logical", "mode": "and", "rules": [{"domain_sufix": ["a"]}]}]}})")
            << v12 << "route.rules[0].rules[0].domain_sufix";
        // What each release does with the deprecated forms, from its sources:
        // 1.12 exits on those due to go in 1.13 (unless an ENABLE_DEPRECATED_*
        // variable is set), 1.13 on those due to go in 1.14.
        QTest::newRow("block outbound 1.12") << blockOutbound << v12 << QString();
        QTest::newRow("block outbound 1.13") << blockOutbound << v13 << QString();
        QTest::newRow("block outbound 1.14") << blockOutbound << v14 << QString();
        // The dns and wireguard outbound types are refused under 1.12 and 1.13.
        QTest::newRow("dns outbound 1.12")
            << QByteArray(R"({"outbounds": [{"type": "dns", "tag": "dns-out"}]})") << v12 << "outbounds[0].type=dns";
        QTest::newRow("dns outbound 1.13")
            << QByteArray(R"({"outbounds": [{"type": "dns", "tag": "dns-out"}]})") << v13 << "outbounds[0].type=dns";
        QTest::newRow("wireguard outbound 1.12") << QByteArray(R"({"outbounds": [{"type": "wireguard", "tag": "w"}]})")
                                                 << v12 << "outbounds[0].type=wireguard";
        QTest::newRow("wireguard outbound 1.13") << QByteArray(R"({"outbounds": [{"type": "wireguard", "tag": "w"}]})")
                                                 << v13 << "outbounds[0].type=wireguard";
        // The sniff key on an inbound is accepted under 1.12 and 1.13, and domain_strategy on a
        // tun inbound under 1.14.
        QTest::newRow("inbound sniff 1.12") << sniffInbound << v12 << QString();
        QTest::newRow("inbound sniff 1.13") << sniffInbound << v13 << QString();
        QTest::newRow("tun domain_strategy 1.14")
            << QByteArray(R"({"inbounds": [{"type": "tun", "domain_strategy": "ipv4_only"}]})") << v14 << QString();
        // override_port on a direct outbound, the extra ECH field and tun gso are each refused
        // under both 1.12 and 1.13.
        QTest::newRow("direct override 1.12") << directOverride << v12 << "outbounds[0].override_port";
        QTest::newRow("direct override 1.13") << directOverride << v13 << "outbounds[0].override_port";
        QTest::newRow("legacy ech field 1.12")
            << legacyEch << v12 << "outbounds[0].tls.ech.pq_signature_schemes_enabled";
        QTest::newRow("legacy ech field 1.13")
            << legacyEch << v13 << "outbounds[0].tls.ech.pq_signature_schemes_enabled";
        QTest::newRow("tun gso 1.12") << tunGso << v12 << "inbounds[0].gso";
        QTest::newRow("tun gso 1.13") << tunGso << v13 << "inbounds[0].gso";
        // A DNS server with address but no type passes under 1.12 but is refused from 1.13 on; the
        // report points at the missing type key.
        QTest::newRow("typeless dns server 1.12") << legacyDns << v12 << QString();
        QTest::newRow("typeless dns server 1.13") << legacyDns << v13 << "dns.servers[0].type";
        QTest::newRow("typeless dns server 1.14") << legacyDns << v14 << "dns.servers[0].type";
        // bind_address_no_port is refused under 1.12 and accepted under 1.13.
        QTest::newRow("bind without port 1.12") << noPortBind << v12 << "outbounds[0].bind_address_no_port";
        QTest::newRow("bind without port 1.13") << noPortBind << v13 << QString();
        // A route rule with action reject is accepted under 1.14.
        QTest::newRow("reject action 1.14") << rejectAction << v14 << QString();
    }
    void listKnowsWhatEachReleaseRefuses()
    {
        // An empty path demands no refusal at all; otherwise the expected path only has to be
        // among the refusals, and other entries do not fail the row.
        QFETCH(QByteArray, document);
        QFETCH(SingboxRelease, release);
        QFETCH(QString, path);
        const QStringList refused = singboxUnknownKeys(Json::parse(document.toStdString()), release);
        if (path.isEmpty())
            QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u' ')));
        else
            QVERIFY2(refused.contains(path), qPrintable(refused.join(u' ')));
    }

    // The values the core refuses as it starts, which the stand-in core
    // refuses too; an empty reason is a document the core starts with. K43
    // stands for a REALITY public key the core decodes (32 bytes).
    void startChecksKnowWhatTheCoreRefuses_data()
    {
        // Each row gives one outbound and the exact refusal text expected, empty when the core
        // should start.
        QTest::addColumn<QByteArray>("outbound");
        QTest::addColumn<QString>("reason");
        // Each reason begins with the JSON path of the faulty part, then the text the core prints;
        // a port outside 0..65535, negative or too large, is reported as a failed unmarshal into
        // uint16.
        const char *rows[][3] = {
            {"reality",
             R"({"type": "vless", "server_port": 443, "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true, "public_key": "K43", "short_id": "0123"}}})",
             ""},
            {"reality without utls",
             R"({"type": "vless", "server_port": 443, "tls": {"enabled": true, "reality": {"enabled": true, "public_key": "K43"}}})",
             "outbounds[0].tls: uTLS is required by reality client"},
            {"reality with ech",
             R"({"type": "anytls", "server_port": 443, "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true, "public_key": "K43"}, "ech": {"enabled": true, "config": ["-----BEGIN ECH CONFIGS-----", "AEX+DQ==", "-----END ECH CONFIGS-----"]}}})",
             "outbounds[0].tls: Reality is conflict with ECH"},
            {"reality short key",
             R"({"type": "trojan", "server_port": 443, "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true, "public_key": "k"}}})",
             "outbounds[0].tls: invalid public_key"},
            {"reality odd short id",
             R"({"type": "vless", "server_port": 443, "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true, "public_key": "K43", "short_id": "abc"}}})",
             "outbounds[0].tls: invalid short_id"},
            {"ech",
             R"({"type": "vless", "server_port": 443, "tls": {"enabled": true, "ech": {"enabled": true, "config": ["-----BEGIN ECH CONFIGS-----", "AEX+DQ==", "-----END ECH CONFIGS-----"]}}})",
             ""},
            {"ech unpadded",
             R"({"type": "vless", "server_port": 443, "tls": {"enabled": true, "ech": {"enabled": true, "config": ["-----BEGIN ECH CONFIGS-----", "AEX+DQ", "-----END ECH CONFIGS-----"]}}})",
             "outbounds[0].tls: invalid ECH configs pem"},
            {"port past 16 bits", R"({"type": "trojan", "server_port": 70000})",
             "outbounds[0].server_port: json: cannot unmarshal 70000 into Go value of type uint16"},
            {"vless flow", R"({"type": "vless", "server_port": 443, "flow": "xtls-rprx-direct"})",
             "outbounds[0]: unsupported flow: \"xtls-rprx-direct\""},
            {"negative port", R"({"type": "trojan", "server_port": -1})",
             "outbounds[0].server_port: json: cannot unmarshal -1 into Go value of type uint16"},
        };
        // Each K43 in the outbound is replaced by kRealityKey before the row is added, while the
        // rows stay short enough to read; the reason is taken as Latin-1.
        for (const auto &r : rows)
            QTest::newRow(r[0]) << QByteArray(r[1]).replace("K43", kRealityKey) << QString::fromLatin1(r[2]);
    }
    void startChecksKnowWhatTheCoreRefuses()
    {
        QFETCH(QByteArray, outbound);
        QFETCH(QString, reason);
        // The outbound is wrapped as the only entry of outbounds, which is why every expected
        // reason starts with outbounds[0].
        Json doc = Json::object();
        doc["outbounds"] = Json::array({Json::parse(outbound.toStdString())});
        // All refusals are joined with | and compared whole, so a second refusal beyond the
        // expected one fails the row, as does any refusal for a document expected to start.
        QCOMPARE(singboxStartRefusals(doc).join(u'|'), reason);
    }
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestSingboxConfigKeys)
#include "tst_singbox_config_keys.moc"
