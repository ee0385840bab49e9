/*
 * Checks that SingboxConfig::buildOutbound turns a server description, read from JSON through
 * Server::fromJson, into the exact sing-box outbound text, together with an optional account user
 * id. The first table covers guessing the type from other fields, defaults for absent fields,
 * transports and the TLS, REALITY and ECH blocks. The second table switches SingboxConfig's two
 * static fragment flags and inspects only the keys of the resulting tls object. Because those
 * flags are static and shared by every row, init clears them before each run, so the outbound rows
 * always see fragmentation off.
 */
#include <QtTest>

#include "singbox_test_args.h"
#include "support/json_compare.h"

// One Server becomes one sing-box outbound; the expected objects are written
// out in full so the key order is checked too.
class TestSingboxOutbounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Points QStandardPaths at Qt's test locations, so any path lookup made while building
    // outbounds stays away from the user's real directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // fragmentation() leaves these static flags set; without this reset, a later outbound row
        // would gain fragment keys in its tls block and its full-text comparison would fail.
        SingboxConfig::recordFragment = false;
        SingboxConfig::deepFragment = false;
    }

    void outbounds_data()
    {
        QTest::addColumn<QByteArray>("server");
        // The account user id passed as buildOutbound's second argument; an empty string stands
        // for no account id.
        QTest::addColumn<QString>("userUuid");
        QTest::addColumn<QByteArray>("expected");

        // The short type name SS is accepted for shadowsocks, and the server's cipher field
        // becomes the outbound's method.
        QTest::newRow("type SS is shadowsocks")
            << QByteArray(
                   R"({"type": "SS", "host": "h", "port": 1, "cipher": "chacha20-ietf-poly1305", "password": "p"})")
            << ""
            << QByteArray(
                   R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,"method":"chacha20-ietf-poly1305","password":"p"})");
        // With no cipher and no password, the expected outbound still carries both keys: method
        // aes-128-gcm and an empty password.
        QTest::newRow("shadowsocks defaults")
            << QByteArray(R"({"type": "shadowsocks", "host": "h", "port": 1})") << ""
            << QByteArray(
                   R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,"method":"aes-128-gcm","password":""})");
        // An unknown type with a chacha cipher stays shadowsocks when no account id is given; the
        // next row shows the same input turning into vless once one is.
        QTest::newRow("unknown type, chacha cipher, no user id")
            << QByteArray(R"({"type": "x", "host": "h", "port": 1, "cipher": "chacha20-ietf"})") << ""
            << QByteArray(
                   R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,"method":"chacha20-ietf","password":""})");
        // The account id decides here: the unknown type becomes vless, uuid is taken from the
        // account, and the default TLS block with a chrome fingerprint is added.
        QTest::newRow("unknown type, chacha cipher, account uuid wins")
            << QByteArray(R"({"type": "x", "host": "h", "port": 1, "cipher": "chacha20"})") << "acc"
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"acc","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // No type given, so alter_id alone selects vmess; security defaults to auto, and vmess TLS
        // from tls "tls" uses the sni as server_name with no utls block.
        QTest::newRow("guess vmess from alter_id")
            << QByteArray(R"({"host": "h", "port": 1, "uuid": "u", "alter_id": 2, "tls": "tls", "sni": "s"})") << ""
            << QByteArray(
                   R"({"type":"vmess","tag":"proxy","server":"h","server_port":1,"uuid":"u","alter_id":2,"security":"auto","tls":{"enabled":true,"server_name":"s"}})");
        // Bandwidth fields alone select hysteria2; the text "100" comes out as the number 100,
        // allow_insecure becomes insecure, and alpn is fixed to h3.
        QTest::newRow("guess hysteria2 from bandwidth")
            << QByteArray(R"({"host": "h", "port": 1, "up_mbps": 50, "down_mbps": "100", "allow_insecure": true})")
            << ""
            << QByteArray(
                   R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":1,"password":"","up_mbps":50,"down_mbps":100,"tls":{"enabled":true,"server_name":"h","insecure":true,"alpn":["h3"]}})");
        // The protocol field selects anytls, whose TLS block always lists insecure, here false,
        // and a default alpn of h2 then http/1.1.
        QTest::newRow("guess anytls from protocol")
            << QByteArray(R"({"host": "h", "port": 1, "protocol": "anytls", "password": "p"})") << ""
            << QByteArray(
                   R"({"type":"anytls","tag":"proxy","server":"h","server_port":1,"password":"p","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"alpn":["h2","http/1.1"],"insecure":false}})");
        // Trojan gets a TLS block although the server names none, and with no password and no
        // account id the password is the empty string.
        QTest::newRow("trojan without password and account uuid")
            << QByteArray(R"({"type": "trojan", "host": "h", "port": 1})") << ""
            << QByteArray(
                   R"({"type":"trojan","tag":"proxy","server":"h","server_port":1,"password":"","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // tls "reality" with a public key adds a reality block; the server's fingerprint replaces
        // the chrome default and flow is copied as given.
        QTest::newRow("vless reality with flow")
            << QByteArray(
                   R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "flow": "xtls-rprx-vision", "tls": "reality", "sni": "www.example.com", "fingerprint": "firefox", "reality_pbk": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA", "reality_short_id": "ab"})")
            << ""
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"u","flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"www.example.com","utls":{"enabled":true,"fingerprint":"firefox"},"reality":{"enabled":true,"public_key":"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA","short_id":"ab"}}})");
        // A public key found only in tls_settings is enough for a reality block; with no short id
        // the short_id key is left out rather than written empty.
        QTest::newRow("vless reality key from tls_settings, no short id")
            << QByteArray(
                   R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "tls_settings": {"public_key": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"}})")
            << ""
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"u","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"}}})");
        // All three ECH rows expect the same three PEM lines: a bare body gets its padding added,
        // as AEX+DQ becomes AEX+DQ==.
        QTest::newRow("vless ech")
            << QByteArray(R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "ech_config": "AEX+DQ"})") << ""
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"u","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"ech":{"enabled":true,"config":["-----BEGIN ECH CONFIGS-----","AEX+DQ==","-----END ECH CONFIGS-----"]}}})");
        // The url-safe spelling is mapped back, so the minus in AEX-DQ== comes out as a plus.
        QTest::newRow("vless ech url-safe")
            << QByteArray(R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "ech_config": "AEX-DQ=="})") << ""
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"u","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"ech":{"enabled":true,"config":["-----BEGIN ECH CONFIGS-----","AEX+DQ==","-----END ECH CONFIGS-----"]}}})");
        // Text that is already PEM is split on its newlines and its body padded, rather than being
        // wrapped a second time.
        QTest::newRow("vless ech already PEM")
            << QByteArray(
                   R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "ech_config": "-----BEGIN ECH CONFIGS-----\nAEX+DQ\n-----END ECH CONFIGS-----\n"})")
            << ""
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"u","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"ech":{"enabled":true,"config":["-----BEGIN ECH CONFIGS-----","AEX+DQ==","-----END ECH CONFIGS-----"]}}})");
        // An empty uuid counts as absent, so the account id fills it.
        QTest::newRow("vless uuid from account when empty")
            << QByteArray(R"({"type": "vless", "host": "h", "port": 1, "uuid": ""})") << "acc"
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"acc","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // The network name is matched regardless of case, and a grpc transport without a path gets
        // an empty service_name.
        QTest::newRow("vless grpc without path")
            << QByteArray(R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "network": "GRPC"})") << ""
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"u","transport":{"type":"grpc","service_name":""},"tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // tls "1" counts as on, a ws transport without a path gets "/", and for vmess the cipher
        // field becomes security.
        QTest::newRow("vmess ws without path, fingerprint")
            << QByteArray(
                   R"({"type": "vmess", "host": "h", "port": 1, "uuid": "u", "cipher": "aes-128-gcm", "network": "ws", "tls": "1", "fingerprint": "safari"})")
            << ""
            << QByteArray(
                   R"({"type":"vmess","tag":"proxy","server":"h","server_port":1,"uuid":"u","alter_id":0,"security":"aes-128-gcm","transport":{"type":"ws","path":"/"},"tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"safari"}}})");
        // No tls field on vmess means no tls key at all; for the http transport, host2 becomes a
        // one-element host list.
        QTest::newRow("vmess http transport, no tls")
            << QByteArray(
                   R"({"type": "vmess", "host": "h", "port": 1, "uuid": "u", "network": "http", "path": "/p", "host2": "a.example"})")
            << ""
            << QByteArray(
                   R"({"type":"vmess","tag":"proxy","server":"h","server_port":1,"uuid":"u","alter_id":0,"security":"auto","transport":{"type":"http","path":"/p","host":["a.example"]}})");
        // Unlike http, httpupgrade writes host2 as a plain string.
        QTest::newRow("vless httpupgrade keeps path and host")
            << QByteArray(
                   R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "network": "httpupgrade", "path": "/up", "host2": "cdn.example"})")
            << ""
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":1,"uuid":"u","transport":{"type":"httpupgrade","path":"/up","host":"cdn.example"},"tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // A quic transport carries its type and nothing else.
        QTest::newRow("trojan quic")
            << QByteArray(R"({"type": "trojan", "host": "h", "port": 1, "password": "p", "network": "quic"})") << ""
            << QByteArray(
                   R"({"type":"trojan","tag":"proxy","server":"h","server_port":1,"password":"p","transport":{"type":"quic"},"tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // auth takes the place of password, and skip_cert_verify given as 1 counts as true.
        QTest::newRow("hysteria2 auth and skip_cert_verify")
            << QByteArray(
                   R"({"type": "hysteria2", "host": "h", "port": 1, "auth": "a", "skip_cert_verify": 1, "sni": "s"})")
            << ""
            << QByteArray(
                   R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":1,"password":"a","tls":{"enabled":true,"server_name":"s","insecure":true,"alpn":["h3"]}})");
        // With neither uuid nor password, tuic fills both from the account id, picks bbr, and adds
        // no utls block.
        QTest::newRow("tuic defaults")
            << QByteArray(R"({"type": "tuic", "host": "h", "port": 1})") << "acc"
            << QByteArray(
                   R"({"type":"tuic","tag":"proxy","server":"h","server_port":1,"uuid":"acc","password":"acc","congestion_control":"bbr","tls":{"enabled":true,"server_name":"h","alpn":["h3"]}})");
        // Dash and underscore spellings are both read; whole numbers, including the text "45",
        // become second strings such as "30s", while min-idle-session given as "x" becomes 0.
        QTest::newRow("anytls idle values")
            << QByteArray(
                   R"({"type": "anytls", "host": "h", "port": 1, "password": "p", "skip-cert-verify": true, "alpn": ["h2"], "idle-session-check-interval": 30, "idle_session_timeout": "45", "min-idle-session": "x"})")
            << ""
            << QByteArray(
                   R"({"type":"anytls","tag":"proxy","server":"h","server_port":1,"password":"p","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"alpn":["h2"],"insecure":true},"idle_session_check_interval":"30s","idle_session_timeout":"45s","min_idle_session":0})");
        // Non-numeric timeout text drops idle_session_timeout from the output, whereas an integer
        // min_idle_session of 2 is kept as is.
        QTest::newRow("anytls idle text no integer")
            << QByteArray(
                   R"({"type": "anytls", "host": "h", "port": 1, "password": "p", "idle-session-timeout": "soon", "min_idle_session": 2})")
            << ""
            << QByteArray(
                   R"({"type":"anytls","tag":"proxy","server":"h","server_port":1,"password":"p","tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,"fingerprint":"chrome"},"alpn":["h2","http/1.1"],"insecure":false},"min_idle_session":2})");
    }
    void outbounds()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, userUuid);
        QFETCH(QByteArray, expected);
        // Both sides are turned into QString so that a mismatch makes QCOMPARE print the two
        // texts.
        const Json out = SingboxConfig::buildOutbound(Server::fromJson(Json::parse(server.toStdString())), userUuid);
        QCOMPARE(QString::fromStdString(out.dump()), QString::fromUtf8(expected));
    }

    // Fragmentation reaches plain TLS blocks only; REALITY servers never get it,
    // also when their public key is missing everywhere.
    void fragmentation_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("deep");
        // The comma-joined names of tls keys containing "fragment", in the order the tls object
        // lists them; empty when there are none.
        QTest::addColumn<QString>("tailKeys");
        // No tls field here, yet vless still gets its default TLS block, as in the rows above, so
        // fragmentation has a plain TLS block to reach.
        const QByteArray plain = R"({"type": "vless", "host": "h", "port": 1, "uuid": "u"})";
        const QByteArray reality = R"({"type": "vless", "host": "h", "port": 1, "uuid": "u", "tls": "reality"})";
        const QByteArray vmess = R"({"type": "vmess", "host": "h", "port": 1, "uuid": "u", "tls": "tls"})";
        QTest::newRow("plain, both") << plain << true << true << "record_fragment,fragment,fragment_fallback_delay";
        QTest::newRow("plain, record only") << plain << true << false << "record_fragment";
        QTest::newRow("plain, neither") << plain << false << false << "";
        QTest::newRow("reality without key, both") << reality << true << true << "";
        // The deep flag alone adds its two keys without record_fragment, and reaches vmess TLS
        // too.
        QTest::newRow("vmess tls, deep only") << vmess << false << true << "fragment,fragment_fallback_delay";
    }
    void fragmentation()
    {
        QFETCH(QByteArray, server);
        QFETCH(bool, record);
        QFETCH(bool, deep);
        // Set before building, because buildOutbound reads the static flags; init resets them for
        // the next row.
        SingboxConfig::recordFragment = record;
        SingboxConfig::deepFragment = deep;
        const Json tls =
            SingboxConfig::buildOutbound(Server::fromJson(Json::parse(server.toStdString())), QString())["tls"];
        QStringList keys;
        // Filtering on the substring keeps the check independent of every other tls key, while
        // keeping their relative order.
        for (auto it = tls.begin(); it != tls.end(); ++it) {
            const QString k = QString::fromStdString(it.key());
            if (k.contains(QLatin1String("fragment")))
                keys.append(k);
        }
        QTEST(keys.join(u','), "tailKeys");
        QVERIFY(!tls.contains("reality"));
        // The delay is checked only when present, which happens only in deep rows with plain TLS,
        // and then must be 200ms.
        if (deep && tls.contains("fragment_fallback_delay"))
            QCOMPARE(tls["fragment_fallback_delay"], "200ms");
    }
};

QTEST_GUILESS_MAIN(TestSingboxOutbounds)
#include "tst_singbox_outbounds.moc"
