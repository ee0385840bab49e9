// From a subscription's Clash entry to the outbound the core is given: every
// option that changes how a node connects is carried in the core's form, or
// the node is refused with a text naming the option; never written in a
// form its server refuses. Each document written is checked against the
// keys and values sing-box 1.12, 1.13 and 1.14 accept.

#include "panel/adapters/quib_adapter.h"
#include "platform/json/yaml.h"
#include "singbox_test_args.h"
#include "support/json_compare.h"
#include "support/singbox_schema.h"
#include "support/singbox_start_checks.h"

#include <QtTest>

namespace {

// Account UUID passed to every refusal check and build here. A TUIC entry without its own uuid is
// written with this value, and the url-test test checks that node-4 carries it.
const char *const kAccount = "5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31";

// One `proxies` entry, given as its YAML lines, read as the import reads it.
Server fromClash(const QByteArray &yaml)
{
    // The entry is read twice, once with YAML scalars typed and once with every scalar kept as
    // text, and the import gets both views. The salamander row expects obfs-password 0123 to
    // arrive as the string "0123", exactly as written.
    const Json typed = yamlToJson(yaml, YamlScalarPolicy::Typed);
    const Json text = yamlToJson(yaml, YamlScalarPolicy::Text);
    // A nullopt here means the import dropped the entry outright, which is a different outcome
    // from the build-time refusals this file tests.
    const std::optional<Server> s = QuibAdapter::_clashProxyToServer(typed, 0, text);
    // qFatal ends the whole run, not just the row. Every entry here, refused ones included, must
    // get through the import, because refusal is decided later by SingboxConfig.
    if (!s)
        qFatal("the import skipped the entry");
    return *s;
}

// Joins the listed YAML lines into one mapping, each followed by a newline: {"name: h", "port:
// 443"} gives "name: h\nport: 443\n".
QByteArray lines(std::initializer_list<const char *> ls)
{
    QByteArray out;
    for (const char *l : ls)
        out += QByteArray(l) + '\n';
    return out;
}

// Every release's key list and the core's start checks over one document.
QStringList documentFaults(const Json &doc)
{
    // Each unknown key path is prefixed with the release's text, so a failure names the release
    // that rejects it; start refusals follow unprefixed. An empty list means the document passes.
    QStringList faults;
    for (SingboxRelease release : singboxReleases)
        for (const QString &path : singboxUnknownKeys(doc, release))
            faults << singboxReleaseText(release) + QStringLiteral(": ") + path;
    faults << singboxStartRefusals(doc);
    return faults;
}

} // namespace

// Data-driven tests of the Clash-to-outbound conversion, plus the account-UUID fallback and the
// url-test document built over mixed nodes.
class TestClashNodeOutbounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test function. Both fragment switches are static state on SingboxConfig,
    // and the expected outbounds below are written with both switched off, so they are cleared
    // here instead of being left as an earlier test set them.
    void init()
    {
        SingboxConfig::recordFragment = false;
        SingboxConfig::deepFragment = false;
    }
    // After the last test, recordFragment is switched back on and deepFragment off, which leaves
    // that shared static state in a known setting for the rest of the process.
    void cleanupTestCase()
    {
        SingboxConfig::recordFragment = true;
        SingboxConfig::deepFragment = false;
    }

    // Each row is one `proxies` entry paired with either the exact outbound it must become or the
    // exact refusal text. The two helpers below fill the unused column with an empty value.
    void entryToOutbound_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("expected"); // the outbound; "" when refused
        QTest::addColumn<QString>("refusal");     // the text; "" when written

        // A written row: refusal stays empty, which is how entryToOutbound tells it apart from a
        // refused one.
        const auto row = [](const char *name, std::initializer_list<const char *> entry, const char *outbound) {
            QTest::newRow(name) << lines(entry) << QByteArray(outbound) << QString();
        };
        // A refused row: expected stays empty and is never parsed.
        const auto refused = [](const char *name, std::initializer_list<const char *> entry, const char *text) {
            QTest::newRow(name) << lines(entry) << QByteArray() << QString::fromUtf8(text);
        };

        // hysteria2: QUIC obfuscation and port hopping.
        row("hysteria2 salamander obfs",
            {"name: h", "type: hysteria2", "server: h.example.org", "port: 443", "password: p", "sni: h.example.org",
             "obfs: salamander", "obfs-password: 0123"},
            R"({"type":"hysteria2","tag":"proxy","server":"h.example.org","server_port":443,"password":"p",)"
            R"("obfs":{"type":"salamander","password":"0123"},)"
            R"("tls":{"enabled":true,"server_name":"h.example.org","insecure":false,"alpn":["h3"]}})");
        // Worked case: ports 443,8443-8445 gives ["443:443","8443:8445"], with a lone port
        // becoming a one-port range. hop-interval 15 becomes "15s", and "up: 30 Mbps" becomes
        // up_mbps 30. No sni is given, so server_name falls back to the server address.
        row("hysteria2 port hopping with interval",
            {"name: h", "type: hysteria2", "server: h.example.org", "port: 443", "password: p", "ports: 443,8443-8445",
             "hop-interval: 15", "up: 30 Mbps"},
            R"({"type":"hysteria2","tag":"proxy","server":"h.example.org","server_port":443,)"
            R"("server_ports":["443:443","8443:8445"],"hop_interval":"15s","password":"p","up_mbps":30,)"
            R"("tls":{"enabled":true,"server_name":"h.example.org","insecure":false,"alpn":["h3"]}})");
        // type hy2 is read as hysteria2. The reversed range 9100-9000 is written low to high as
        // "9000:9100", and with no hop-interval no hop_interval key appears.
        row("hysteria2 reversed port range, default interval",
            {"name: h", "type: hy2", "server: h.example.org", "port: 9000", "password: p", "ports: 9100-9000"},
            R"({"type":"hysteria2","tag":"proxy","server":"h.example.org","server_port":9000,)"
            R"("server_ports":["9000:9100"],"password":"p",)"
            R"("tls":{"enabled":true,"server_name":"h.example.org","insecure":false,"alpn":["h3"]}})");
        // Only salamander is shown carried; any other obfs name refuses the node rather than being
        // dropped.
        refused("hysteria2 obfs the core lacks",
                {"name: h", "type: hysteria2", "server: h.example.org", "port: 443", "password: p", "obfs: gecko",
                 "obfs-password: x"},
                "节点「h」的 obfs 值 gecko 不受 sing-box 内核支持，请选择其他节点");
        // salamander without obfs-password is refused instead of being written with an empty
        // password.
        refused("hysteria2 salamander without its password",
                {"name: h", "type: hysteria2", "server: h.example.org", "port: 443", "password: p", "obfs: salamander"},
                "节点「h」的混淆 salamander 缺少 obfs-password，不受支持，请选择其他节点");
        // 443- has no upper bound, so the whole ports value is refused, and the refusal quotes it
        // as given.
        refused("hysteria2 ports that are no range",
                {"name: h", "type: hysteria2", "server: h.example.org", "port: 443", "password: p", "ports: 443-"},
                "节点「h」的 ports 值 443- 不受 sing-box 内核支持，请选择其他节点");

        // HTTP/2 is the core's HTTP transport over TLS; vmess `http` is its
        // plain HTTP/1.1 form.
        row("vmess h2 with hosts and path",
            {"name: v", "type: vmess", "server: v.example.org", "port: 443",
             "uuid: 5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31", "alterId: 0", "network: h2", "tls: true",
             "servername: v.example.org", "h2-opts: {host: [a.example.org, b.example.org], path: /h2}"},
            R"({"type":"vmess","tag":"proxy","server":"v.example.org","server_port":443,)"
            R"("uuid":"5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31","alter_id":0,"security":"auto",)"
            R"("transport":{"type":"http","path":"/h2","host":["a.example.org","b.example.org"]},)"
            R"("tls":{"enabled":true,"server_name":"v.example.org"}})");
        // Without tls: true, h2 still gets a TLS block. The missing path becomes "/", and a single
        // host string becomes a one-item host list.
        row("vmess h2 without the tls flag still runs over TLS",
            {"name: v", "type: vmess", "server: v.example.org", "port: 443", "uuid: u-1", "network: h2",
             "h2-opts: {host: a.example.org}"},
            R"({"type":"vmess","tag":"proxy","server":"v.example.org","server_port":443,"uuid":"u-1","alter_id":0,)"
            R"("security":"auto","transport":{"type":"http","path":"/","host":["a.example.org"]},)"
            R"("tls":{"enabled":true,"server_name":"v.example.org"}})");
        // Unlike the vmess rows, a vless TLS block gets uTLS with the chrome fingerprint when the
        // entry names none. servername replaces the server address as server_name.
        row("vless h2",
            {"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: u-2", "network: h2", "tls: true",
             "servername: s.example.org", "h2-opts: {host: [s.example.org], path: /v}"},
            R"({"type":"vless","tag":"proxy","server":"l.example.org","server_port":443,"uuid":"u-2",)"
            R"("transport":{"type":"http","path":"/v","host":["s.example.org"]},)"
            R"("tls":{"enabled":true,"server_name":"s.example.org","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // Only the first entry of the path list, /a, is kept. The Host header list becomes the
        // host list, and the method is carried. Without tls the outbound has no TLS block.
        row("vmess http with method, path list and host list",
            {"name: v", "type: vmess", "server: v.example.org", "port: 80", "uuid: u-3", "network: http",
             "http-opts: {method: GET, path: [/a, /b], headers: {Host: [x.example.org, y.example.org]}}"},
            R"({"type":"vmess","tag":"proxy","server":"v.example.org","server_port":80,"uuid":"u-3","alter_id":0,)"
            R"("security":"auto","transport":{"type":"http","path":"/a","host":["x.example.org","y.example.org"],)"
            R"("method":"GET"}})");
        // Plain http camouflage combined with tls: true is refused rather than being written as
        // HTTP/2.
        refused("vmess http camouflage over TLS",
                {"name: v", "type: vmess", "server: v.example.org", "port: 443", "uuid: u-3", "network: http",
                 "tls: true", "http-opts: {path: [/a]}"},
                "节点「v」的传输方式 http（HTTP/1.1 伪装）与 TLS 同时使用不受支持，请选择其他节点");
        // v2ray-http-upgrade turns ws into httpupgrade, and the Host header becomes a single host
        // string instead of a headers map.
        row("vless WebSocket over HTTP upgrade",
            {"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: u-2", "network: ws", "tls: true",
             "ws-opts: {path: /up, headers: {Host: cdn.example.org}, v2ray-http-upgrade: true}"},
            R"({"type":"vless","tag":"proxy","server":"l.example.org","server_port":443,"uuid":"u-2",)"
            R"("transport":{"type":"httpupgrade","path":"/up","host":"cdn.example.org"},)"
            R"("tls":{"enabled":true,"server_name":"l.example.org","utls":{"enabled":true,"fingerprint":"chrome"}}})");
        // The flag also counts when quoted as the string "true". With no Host header, no host key
        // is written. Trojan gets TLS even though the entry has no tls flag.
        row("trojan WebSocket over HTTP upgrade",
            {"name: t", "type: trojan", "server: t.example.org", "port: 443", "password: p", "network: ws",
             "ws-opts: {path: /t, v2ray-http-upgrade: \"true\"}"},
            R"({"type":"trojan","tag":"proxy","server":"t.example.org","server_port":443,"password":"p",)"
            R"("transport":{"type":"httpupgrade","path":"/t"},)"
            R"("tls":{"enabled":true,"server_name":"t.example.org","utls":{"enabled":true,"fingerprint":"chrome"}}})");

        // Shadowsocks plugins, as the core's SIP003 name and option text.
        row("ss obfs plugin in tls mode",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: aes-128-gcm", "password: p",
             "plugin: obfs", "plugin-opts: {mode: tls, host: bing.com}"},
            R"({"type":"shadowsocks","tag":"proxy","server":"s.example.org","server_port":8388,)"
            R"("method":"aes-128-gcm","password":"p","plugin":"obfs-local","plugin_opts":"obfs=tls;obfs-host=bing.com"})");
        // Mode http without a host still writes obfs-host, filled with bing.com.
        row("ss obfs plugin without host",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: aes-128-gcm", "password: p",
             "plugin: obfs", "plugin-opts: {mode: http}"},
            R"({"type":"shadowsocks","tag":"proxy","server":"s.example.org","server_port":8388,)"
            R"("method":"aes-128-gcm","password":"p","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=bing.com"})");
        // The SIP003 option text is semicolon-separated in the order mode, tls, host, path, mux.
        // tls: true becomes a bare tls item, and mux: true becomes mux=1.
        row("ss v2ray-plugin with tls and mux",
            {"name: s", "type: ss", "server: s.example.org", "port: 443", "cipher: chacha20-ietf-poly1305",
             "password: p", "plugin: v2ray-plugin",
             "plugin-opts: {mode: websocket, tls: true, host: ws.example.org, path: /ray, mux: true}"},
            R"({"type":"shadowsocks","tag":"proxy","server":"s.example.org","server_port":443,)"
            R"("method":"chacha20-ietf-poly1305","password":"p","plugin":"v2ray-plugin",)"
            R"("plugin_opts":"mode=websocket;tls;host=ws.example.org;path=/ray;mux=1"})");
        // A ; inside the path is escaped as \; so it is not read as a separator; the doubled
        // backslash is only JSON escaping. An absent mux is written as mux=0.
        row("ss v2ray-plugin without mux, path with a separator",
            {"name: s", "type: ss", "server: s.example.org", "port: 80", "cipher: aes-256-gcm", "password: p",
             "plugin: v2ray-plugin", "plugin-opts: {mode: websocket, path: \"/a;b\"}"},
            R"({"type":"shadowsocks","tag":"proxy","server":"s.example.org","server_port":80,)"
            R"("method":"aes-256-gcm","password":"p","plugin":"v2ray-plugin","plugin_opts":"mode=websocket;path=/a\\;b;mux=0"})");
        // shadow-tls is refused by plugin name, whatever its options.
        refused("ss plugin the core lacks",
                {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: aes-128-gcm", "password: p",
                 "plugin: shadow-tls", "plugin-opts: {host: cloud.example.org, password: x}"},
                "节点「s」使用的插件 shadow-tls 不受支持，请选择其他节点");
        // obfs is refused for any mode other than tls or http, the two shown written.
        refused("ss obfs plugin in a mode it lacks",
                {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: aes-128-gcm", "password: p",
                 "plugin: obfs", "plugin-opts: {mode: websocket}"},
                "节点「s」的插件 obfs 的 plugin-opts.mode 值 websocket 不受支持，请选择其他节点");
        // v2ray-plugin is refused in quic mode; only websocket is shown written.
        refused("ss v2ray-plugin over QUIC",
                {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: aes-128-gcm", "password: p",
                 "plugin: v2ray-plugin", "plugin-opts: {mode: quic}"},
                "节点「s」的插件 v2ray-plugin 的 plugin-opts.mode 值 quic 不受支持，请选择其他节点");

        // Shadowsocks 2022 takes Base64 keys of the method's length.
        row("ss 2022 key",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: 2022-blake3-aes-128-gcm",
             "password: AARBQzMONluMUJxQMD0THd=="},
            R"({"type":"shadowsocks","tag":"proxy","server":"s.example.org","server_port":8388,)"
            R"("method":"2022-blake3-aes-128-gcm","password":"AAECAwQFBgcICQoLDA0ODw=="})");
        // Two keys joined by a colon pass through unchanged as one password for the aes-256
        // method.
        row("ss 2022 identity key before the user key",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: 2022-blake3-aes-256-gcm",
             "password: AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=:ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8="},
            R"({"type":"shadowsocks","tag":"proxy","server":"s.example.org","server_port":8388,)"
            R"("method":"2022-blake3-aes-256-gcm",)"
            R"("password":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=:ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8="})");
        // A password that is not a Base64 key of the method's length is refused, and the refusal
        // names the byte count the method needs.
        refused(
            "ss 2022 with a password that is no key",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: 2022-blake3-aes-128-gcm",
             "password: secret"},
            "节点「s」的 password 不是 2022-blake3-aes-128-gcm 所需的 Base64 密钥（16 字节），不受支持，请选择其他节点");
        // The same key accepted for the aes-128 method above is refused here, because this
        // method's refusal asks for 32 bytes.
        refused(
            "ss 2022 key shorter than the method's",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: 2022-blake3-aes-256-gcm",
             "password: AARBQzMONluMUJxQMD0THd=="},
            "节点「s」的 password 不是 2022-blake3-aes-256-gcm 所需的 Base64 密钥（32 字节），不受支持，请选择其他节点");
        // This is the accepted aes-128 key with its trailing padding removed, and it is refused,
        // so the padding is required.
        refused(
            "ss 2022 key without its padding",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: 2022-blake3-aes-128-gcm",
             "password: AARBQzMONluMUJxQMD0THd"},
            "节点「s」的 password 不是 2022-blake3-aes-128-gcm 所需的 Base64 密钥（16 字节），不受支持，请选择其他节点");
        // The identity-key form accepted for the aes-256 method is refused for the chacha method.
        refused(
            "ss 2022 chacha with an identity key",
            {"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: 2022-blake3-chacha20-poly1305",
             "password: AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=:ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8="},
            "节点「s」的 password 不是 2022-blake3-chacha20-poly1305 所需的 Base64 密钥（32 字节），不受支持，请选择其他节点");

        // TLS: ECH as the entry sets it, REALITY only with its key.
        row("vless ws tls with ech",
            {"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: u-2", "network: ws", "tls: true",
             "servername: real.example.org", "ws-opts: {path: /w, headers: {Host: real.example.org}}",
             "ech-opts: {enable: true, config: AEX+DQ}"},
            R"({"type":"vless","tag":"proxy","server":"l.example.org","server_port":443,"uuid":"u-2",)"
            R"("transport":{"type":"ws","path":"/w","headers":{"Host":"real.example.org"}},)"
            R"("tls":{"enabled":true,"server_name":"real.example.org","utls":{"enabled":true,"fingerprint":"chrome"},)"
            R"("ech":{"enabled":true,"config":["-----BEGIN ECH CONFIGS-----","AEX+DQ==","-----END ECH CONFIGS-----"]}}})");
        // ECH enabled with no config writes only enabled: true, with no config list.
        row("vless ech looked up in DNS",
            {"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: u-2", "tls: true",
             "ech-opts: {enable: true}"},
            R"({"type":"vless","tag":"proxy","server":"l.example.org","server_port":443,"uuid":"u-2",)"
            R"("tls":{"enabled":true,"server_name":"l.example.org","utls":{"enabled":true,"fingerprint":"chrome"},)"
            R"("ech":{"enabled":true}}})");
        // enable: false drops ech entirely, even when a config is present. anytls also gets a
        // default alpn of h2 and http/1.1 and insecure false without the entry asking.
        row("anytls ech switched off",
            {"name: a", "type: anytls", "server: a.example.org", "port: 443", "password: p",
             "ech-opts: {enable: false, config: AEX+DQ}"},
            R"({"type":"anytls","tag":"proxy","server":"a.example.org","server_port":443,"password":"p",)"
            R"("tls":{"enabled":true,"server_name":"a.example.org","utls":{"enabled":true,"fingerprint":"chrome"},)"
            R"("alpn":["h2","http/1.1"],"insecure":false}})");
        // reality-opts without public-key refuses the node rather than downgrading it to plain
        // TLS.
        refused("vless reality without public-key",
                {"name: r", "type: vless", "server: r.example.org", "port: 443", "uuid: u-2", "flow: xtls-rprx-vision",
                 "servername: www.example.com", "reality-opts: {short-id: ab}"},
                "节点「r」的 REALITY 设置缺少公钥 (reality-opts.public-key)，不受支持，请选择其他节点");
        // The same refusal applies to anytls, whose entry has no tls flag at all.
        refused("anytls reality without public-key",
                {"name: a", "type: anytls", "server: a.example.org", "port: 443", "password: p",
                 "reality-opts: {short-id: ab}"},
                "节点「a」的 REALITY 设置缺少公钥 (reality-opts.public-key)，不受支持，请选择其他节点");
        // An unknown client-fingerprint refuses the node rather than falling back to chrome.
        refused("uTLS fingerprint the core lacks",
                {"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: u-2", "tls: true",
                 "client-fingerprint: chrome_psk"},
                "节点「l」的 fingerprint 值 chrome_psk 不受 sing-box 内核支持，请选择其他节点");

        // User ids as the core reads them: TUIC wants a UUID, vless and vmess
        // turn any other text into one (as their servers do).
        row("tuic braced uuid",
            {"name: q", "type: tuic", "server: q.example.org", "port: 443",
             "uuid: \"{5C1F7A2E-3B1D-4C8E-9F2A-6D0B8E4A7C31}\"", "password: p"},
            R"({"type":"tuic","tag":"proxy","server":"q.example.org","server_port":443,)"
            R"("uuid":"{5C1F7A2E-3B1D-4C8E-9F2A-6D0B8E4A7C31}","password":"p","congestion_control":"bbr",)"
            R"("tls":{"enabled":true,"server_name":"q.example.org","alpn":["h3"]}})");
        // With no uuid in the entry, kAccount is written in its place, and congestion_control
        // defaults to bbr.
        row("tuic without uuid takes the account's",
            {"name: q", "type: tuic", "server: q.example.org", "port: 443", "password: p"},
            R"({"type":"tuic","tag":"proxy","server":"q.example.org","server_port":443,)"
            R"("uuid":"5c1f7a2e-3b1d-4c8e-9f2a-6d0b8e4a7c31","password":"p","congestion_control":"bbr",)"
            R"("tls":{"enabled":true,"server_name":"q.example.org","alpn":["h3"]}})");
        // A truncated UUID is refused for TUIC, while the vless row below keeps any text.
        refused("tuic uuid that is no UUID",
                {"name: q", "type: tuic", "server: q.example.org", "port: 443", "uuid: 5c1f7a2e-3b1d-4c8e-9f2a",
                 "password: p"},
                "节点「q」的 uuid 不是有效的 UUID，不受支持，请选择其他节点");
        // my-user is written exactly as given; the outbound shows no conversion.
        row("vless id that is no UUID, as the core takes it",
            {"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: my-user", "tls: true"},
            R"({"type":"vless","tag":"proxy","server":"l.example.org","server_port":443,"uuid":"my-user",)"
            R"("tls":{"enabled":true,"server_name":"l.example.org","utls":{"enabled":true,"fingerprint":"chrome"}}})");
    }
    // Each row takes one of two paths. Refused: refusalOf and the throwing buildOutbound must give
    // the identical text. Written: refusalOf must be empty, buildOutbound must equal the expected
    // outbound exactly, the single-node document must carry that same outbound first, and the
    // document must pass every release's key lists and the start checks.
    void entryToOutbound()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, expected);
        QFETCH(QString, refusal);
        const Server s = fromClash(entry);
        const QString account = QString::fromLatin1(kAccount);
        ConfigArgs a;
        // The document build takes the account from the args, not from this call, so it must match
        // the account given to refusalOf and buildOutbound. The TUIC row without a uuid depends on
        // this.
        a.userUuid = account;
        if (!refusal.isEmpty()) {
            // The non-throwing check and the throwing build are held to the same text.
            QCOMPARE(SingboxConfig::refusalOf(s, account), std::optional<QString>(refusal));
            try {
                SingboxConfig::buildOutbound(s, account);
                // Reached only when buildOutbound returns instead of throwing.
                QFAIL("the node was written");
            } catch (const SingboxConfigError &e) {
                QCOMPARE(e.message(), refusal);
            }
            // Refused rows stop here, and no document is built for them.
            return;
        }
        QCOMPARE(SingboxConfig::refusalOf(s, account), std::nullopt);
        QCOMPARE(SingboxConfig::buildOutbound(s, account), Json::parse(expected.toStdString()));
        const Json doc = a.document(s);
        // In the single-server document, index 0 holds the node, tagged "proxy" as in every
        // expected outbound.
        QCOMPARE(doc["outbounds"][0], Json::parse(expected.toStdString()));
        const QStringList faults = documentFaults(doc);
        // Faults are joined into the failure message, so a failing row names each offending key
        // and release.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u' ')));
    }

    // A missing credential falls back to the account's UUID in the document,
    // and the refusal check decides with that same UUID: a TUIC node without
    // its own id is offered when the account has one and refused when not.
    void refusalDecidesWithTheAccountUuid()
    {
        const Server s =
            fromClash(lines({"name: q", "type: tuic", "server: q.example.org", "port: 443", "password: p"}));
        QCOMPARE(SingboxConfig::refusalOf(s, QString::fromLatin1(kAccount)), std::nullopt);
        // isRunnable must agree with refusalOf for both the filled and the empty account.
        QVERIFY(SingboxConfig::isRunnable(s, QString::fromLatin1(kAccount)));
        // With an empty account, the same node gets the invalid-uuid refusal, the same text as a
        // TUIC entry whose own uuid is malformed.
        QCOMPARE(SingboxConfig::refusalOf(s, QString()),
                 std::optional<QString>(QStringLiteral("节点「q」的 uuid 不是有效的 UUID，不受支持，请选择其他节点")));
        QVERIFY(!SingboxConfig::isRunnable(s, QString()));
    }

    // The automatic selection's url-test group over such nodes: each carried
    // in its form, the one the core cannot run left out with its tag unused,
    // and the document passes every release's lists.
    void autoSelectDocumentWithSuchNodes()
    {
        // Six entries at indexes 0 to 5. Index 3 uses kcptun, a plugin the core lacks, so its tag
        // node-3 never appears.
        const QList<Server> nodes = {
            fromClash(lines({"name: h", "type: hysteria2", "server: h.example.org", "port: 443", "password: p",
                             "obfs: salamander", "obfs-password: o", "ports: 20000-20010"})),
            fromClash(lines({"name: v", "type: vmess", "server: v.example.org", "port: 443", "uuid: u-1", "network: h2",
                             "tls: true", "h2-opts: {host: [a.example.org], path: /h2}"})),
            fromClash(lines({"name: s", "type: ss", "server: s.example.org", "port: 8388", "cipher: aes-128-gcm",
                             "password: p", "plugin: obfs", "plugin-opts: {mode: http, host: o.example.org}"})),
            fromClash(lines({"name: k", "type: ss", "server: k.example.org", "port: 8388", "cipher: aes-128-gcm",
                             "password: p", "plugin: kcptun"})),
            fromClash(lines({"name: q", "type: tuic", "server: q.example.org", "port: 443", "password: p"})),
            fromClash(lines({"name: l", "type: vless", "server: l.example.org", "port: 443", "uuid: u-2", "network: ws",
                             "tls: true", "ws-opts: {path: /up, v2ray-http-upgrade: true}",
                             "ech-opts: {enable: true, config: AEX+DQ}"})),
        };
        ConfigArgs a;
        // The account lets the TUIC node at index 4 run instead of being refused.
        a.userUuid = QString::fromLatin1(kAccount);
        const Json doc = a.autoDocument(nodes);
        const Json &outbounds = doc["outbounds"];
        // The url-test group comes first, and the node outbounds follow in list order.
        QCOMPARE(outbounds[0]["type"], "urltest");
        // Tags are numbered by position in the input list, not in the output, so the skipped node
        // leaves a gap: outbounds[4] is node-4, not node-3.
        QCOMPARE(outbounds[0]["outbounds"], Json::parse(R"(["node-0","node-1","node-2","node-4","node-5"])"));
        QCOMPARE(outbounds[1]["tag"], "node-0");
        QCOMPARE(outbounds[1]["obfs"], Json::parse(R"({"type":"salamander","password":"o"})"));
        // ports 20000-20010 gives the single range "20000:20010".
        QCOMPARE(outbounds[1]["server_ports"], Json::parse(R"(["20000:20010"])"));
        QCOMPARE(outbounds[2]["tag"], "node-1");
        QCOMPARE(outbounds[2]["transport"], Json::parse(R"({"type":"http","path":"/h2","host":["a.example.org"]})"));
        QCOMPARE(outbounds[3]["tag"], "node-2");
        // The given host replaces the bing.com default.
        QCOMPARE(outbounds[3]["plugin_opts"], "obfs=http;obfs-host=o.example.org");
        QCOMPARE(outbounds[4]["tag"], "node-4");
        // The TUIC node without a uuid took the account's.
        QCOMPARE(outbounds[4]["uuid"], kAccount);
        QCOMPARE(outbounds[5]["tag"], "node-5");
        // No Host header was given, so the httpupgrade transport has no host key.
        QCOMPARE(outbounds[5]["transport"], Json::parse(R"({"type":"httpupgrade","path":"/up"})"));
        QCOMPARE(outbounds[5]["tls"]["ech"]["enabled"], true);
        // The refused node must leave no trace anywhere in the document, which is checked by
        // searching the dumped text for its plugin name.
        QVERIFY(!QString::fromStdString(doc.dump()).contains(QLatin1String("kcptun")));
        const QStringList faults = documentFaults(doc);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u' ')));
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestClashNodeOutbounds)
#include "tst_clash_node_outbounds.moc"
