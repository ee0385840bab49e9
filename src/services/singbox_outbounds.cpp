// Outbound builders of SingboxConfig: one Server becomes one sing-box outbound
// with its TLS, REALITY, ECH, fragmentation and transport blocks.
#include "services/singbox_config.h"

#include "platform/json/json_lenient.h"

#include <QSet>

namespace {

// Returns a reference to a shared static null when the key is absent, so callers can test is_null
// without copying.
const Json &rawField(const Server &s, const char *key)
{
    static const Json null;
    const Json &raw = s.raw();
    const auto it = raw.find(key);
    return it == raw.end() ? null : *it;
}

bool rawHas(const Server &s, const char *key) { return s.raw().contains(key); }

std::optional<QString> rawText(const Server &s, const char *key) { return lenientText(rawField(s, key)); }

bool nonEmpty(const std::optional<QString> &t) { return t && !t->isEmpty(); }

QString orText(const std::optional<QString> &t, const QString &fallback) { return nonEmpty(t) ? *t : fallback; }

std::string s8(const QString &t) { return t.toStdString(); }

// Anything that is not an object becomes an empty object, so later find calls need no type check.
const Json &mapField(const Server &s, const char *mapKey)
{
    static const Json empty = Json::object();
    const Json &m = rawField(s, mapKey);
    return m.is_object() ? m : empty;
}

std::optional<QString> mapText(const Server &s, const char *mapKey, const char *key)
{
    const Json &m = mapField(s, mapKey);
    const auto it = m.find(key);
    return it == m.end() ? std::nullopt : lenientText(*it);
}

bool tlsSettingsHasPublicKey(const Server &s)
{
    const Json &m = rawField(s, "tls_settings");
    return m.is_object() && m.contains("public_key");
}

enum class Protocol { vless, vmess, trojan, shadowsocks, hysteria2, tuic, anytls };

// Decides in fixed order: an anytls raw protocol, then any REALITY public key (vless), then any
// id, where vmess needs a raw alter_id or security key. Only with no non-empty id are the cipher
// words checked; for example an empty id and method "aes-256-gcm" give shadowsocks. Bandwidth keys
// give hysteria2, and vless is the last default.
Protocol detectProtocol(const Server &s, const QString &userUuid)
{
    if (rawText(s, "protocol") == QStringLiteral("anytls"))
        return Protocol::anytls;
    if (s.realityPublicKey || tlsSettingsHasPublicKey(s))
        return Protocol::vless;
    std::optional<QString> id = s.uuid;
    if (!id)
        id = rawText(s, "uuid");
    // A non-empty userUuid makes this step always succeed, so the cipher and bandwidth tests are
    // reached only when no id is known.
    if (!id)
        id = userUuid;
    if (nonEmpty(id))
        return rawHas(s, "alter_id") || rawHas(s, "security") ? Protocol::vmess : Protocol::vless;
    std::optional<QString> cipher = rawText(s, "method");
    if (!cipher)
        cipher = rawText(s, "cipher");
    const QString c = cipher.value_or(QString());
    if (c.contains(QLatin1String("gcm")) || c.contains(QLatin1String("chacha")) || c.contains(QLatin1String("aes")))
        return Protocol::shadowsocks;
    if (rawHas(s, "up_mbps") || rawHas(s, "down_mbps"))
        return Protocol::hysteria2;
    return Protocol::vless;
}

Protocol protocolOf(const Server &s, const QString &userUuid)
{
    // An explicit type wins, compared ignoring case; "ss" is taken as shadowsocks, and any other
    // text falls through to detection.
    const QString t = s.type.toLower();
    if (t == QLatin1String("vless"))
        return Protocol::vless;
    if (t == QLatin1String("vmess"))
        return Protocol::vmess;
    if (t == QLatin1String("trojan"))
        return Protocol::trojan;
    if (t == QLatin1String("shadowsocks") || t == QLatin1String("ss"))
        return Protocol::shadowsocks;
    if (t == QLatin1String("hysteria2"))
        return Protocol::hysteria2;
    if (t == QLatin1String("tuic"))
        return Protocol::tuic;
    if (t == QLatin1String("anytls"))
        return Protocol::anytls;
    return detectProtocol(s, userUuid);
}

// The lower-case network of the protocols that carry a transport. An empty
// text counts as absent (plain TCP), never as a transport named "".
QString networkOf(const Server &s, Protocol p)
{
    std::optional<QString> n = s.network;
    // Only vless falls back to a raw "network" key.
    if (p == Protocol::vless && !nonEmpty(n))
        n = rawText(s, "network");
    return orText(n, QStringLiteral("tcp")).toLower();
}

// Only these three protocols get a transport block and the supported-network check.
bool carriesTransport(Protocol p) { return p == Protocol::vless || p == Protocol::vmess || p == Protocol::trojan; }

// V2Ray transports the core implements.
const QSet<QString> &supportedNetworks()
{
    static const QSet<QString> set{QStringLiteral("tcp"),  QStringLiteral("ws"),   QStringLiteral("grpc"),
                                   QStringLiteral("http"), QStringLiteral("quic"), QStringLiteral("httpupgrade")};
    return set;
}

// A refusal naming the node and the field: the core refuses the whole
// document on one value it does not take.
[[noreturn]] void refuse(const Server &s, const char *field, const QString &value)
{
    // The message names the node, the field as the core spells it and the refused value.
    throw SingboxConfigError(QStringLiteral("节点「%1」的 %2 值 %3 不受 sing-box 内核支持，请选择其他节点")
                                 .arg(s.name, QLatin1String(field), value));
}

// A value the core takes for `field`, or a refusal.
std::string accepted(const Server &s, const char *field, const QString &value, const QSet<QString> &values)
{
    // Matching is exact and case-sensitive, so "Chrome" is refused while "chrome" passes.
    if (!values.contains(value))
        refuse(s, field, value);
    return s8(value);
}

// The core reads "server_port" as a 16-bit number (a larger one fails the
// whole document) and cannot dial port 0 or a missing address.
void checkAddress(const Server &s)
{
    if (s.host.trimmed().isEmpty())
        throw SingboxConfigError(QStringLiteral("节点「%1」缺少服务器地址 (server)，请选择其他节点").arg(s.name));
    // The refusal shows the raw port text when there is one, e.g. "70000", otherwise the parsed
    // number.
    if (s.port < 1 || s.port > 65535)
        refuse(s, "server_port", rawText(s, "port").value_or(QString::number(s.port)));
}

// What the core's REALITY client takes: a public key of 32 bytes in
// unpadded URL-safe Base64 (43 characters) and a short id of at most 8
// bytes in hex (an even number of digits).
bool isRealityPublicKey(const QString &key)
{
    // 32 bytes are 256 bits; at 6 bits per character that is 42.67, so unpadded Base64 needs
    // exactly 43 characters.
    if (key.size() != 43)
        return false;
    for (QChar c : key) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_'))
            return false;
    }
    return true;
}

bool isRealityShortId(const QString &id)
{
    // 16 hex digits encode 8 bytes; an odd count cannot form whole bytes.
    if (id.size() > 16 || id.size() % 2 != 0)
        return false;
    for (QChar c : id) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// uTLS fingerprints the core implements.
const QSet<QString> &utlsFingerprints()
{
    static const QSet<QString> set{QStringLiteral("chrome"),    QStringLiteral("firefox"), QStringLiteral("edge"),
                                   QStringLiteral("safari"),    QStringLiteral("360"),     QStringLiteral("qq"),
                                   QStringLiteral("ios"),       QStringLiteral("android"), QStringLiteral("random"),
                                   QStringLiteral("randomized")};
    return set;
}

const QSet<QString> &shadowsocksMethods()
{
    static const QSet<QString> set{QStringLiteral("2022-blake3-aes-128-gcm"),
                                   QStringLiteral("2022-blake3-aes-256-gcm"),
                                   QStringLiteral("2022-blake3-chacha20-poly1305"),
                                   QStringLiteral("none"),
                                   QStringLiteral("aes-128-gcm"),
                                   QStringLiteral("aes-192-gcm"),
                                   QStringLiteral("aes-256-gcm"),
                                   QStringLiteral("chacha20-ietf-poly1305"),
                                   QStringLiteral("xchacha20-ietf-poly1305"),
                                   QStringLiteral("aes-128-ctr"),
                                   QStringLiteral("aes-192-ctr"),
                                   QStringLiteral("aes-256-ctr"),
                                   QStringLiteral("aes-128-cfb"),
                                   QStringLiteral("aes-192-cfb"),
                                   QStringLiteral("aes-256-cfb"),
                                   QStringLiteral("rc4-md5"),
                                   QStringLiteral("chacha20-ietf"),
                                   QStringLiteral("xchacha20")};
    return set;
}

const QSet<QString> &vmessSecurities()
{
    static const QSet<QString> set{QStringLiteral("auto"),
                                   QStringLiteral("none"),
                                   QStringLiteral("zero"),
                                   QStringLiteral("aes-128-gcm"),
                                   QStringLiteral("chacha20-poly1305"),
                                   QStringLiteral("aes-128-ctr")};
    return set;
}

// The core reads "config" as the lines of one PEM block of type ECH CONFIGS
// whose body is padded standard Base64, and refuses the whole document for
// anything else. Subscriptions carry the bare ECHConfigList, often without
// padding or in the URL-safe alphabet: it is decoded and written out again
// in the one form the core takes. None when the text holds no config.
std::optional<Json> echConfigLines(const QString &text)
{
    static const QLatin1String begin("-----BEGIN ECH CONFIGS-----");
    static const QLatin1String end("-----END ECH CONFIGS-----");
    QString body = text.trimmed();
    // A PEM form needs at least three non-empty lines, with the exact begin and end markers first
    // and last; only the lines between them are kept.
    if (body.contains(QLatin1String("-----"))) {
        QStringList lines;
        for (const QString &line : body.split(u'\n')) {
            const QString t = line.trimmed();
            if (!t.isEmpty())
                lines.append(t);
        }
        if (lines.size() < 3 || lines.first() != begin || lines.last() != end)
            return std::nullopt;
        body = lines.mid(1, lines.size() - 2).join(QString());
    }
    QByteArray ascii;
    for (QChar c : std::as_const(body)) {
        // Any non-ASCII character rejects the text; whitespace is dropped so wrapped Base64 joins
        // into one run.
        if (c.unicode() >= 0x80)
            return std::nullopt;
        if (!c.isSpace())
            ascii.append(char(c.unicode()));
    }
    QByteArray bytes;
    // The standard alphabet is tried first, then URL-safe; strict decoding makes a wrong alphabet
    // fail instead of decoding partly.
    for (auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        if (auto decoded = QByteArray::fromBase64Encoding(ascii, alphabet | QByteArray::AbortOnBase64DecodingErrors)) {
            bytes = *decoded;
            break;
        }
    }
    if (bytes.isEmpty())
        return std::nullopt;
    Json out = Json::array();
    out.push_back(s8(begin));
    const QByteArray encoded = bytes.toBase64();
    // Rewraps at 64 characters; for example 100 bytes give 136 characters, written as lines of 64,
    // 64 and 8 between the two markers.
    for (qsizetype at = 0; at < encoded.size(); at += 64)
        out.push_back(encoded.mid(at, 64).toStdString());
    out.push_back(s8(end));
    return out;
}

void addFragmentation(Json &tls)
{
    // Reads the process-wide switches at build time, so a change affects only blocks built
    // afterwards.
    if (SingboxConfig::recordFragment)
        tls["record_fragment"] = true;
    if (SingboxConfig::deepFragment) {
        tls["fragment"] = true;
        tls["fragment_fallback_delay"] = "200ms";
    }
}

Json buildTls(const Server &s)
{
    // Any one of four signals marks REALITY, even with no key behind it; then no reality block is
    // written, but fragmentation is still left out.
    const bool reality =
        s.isReality() || s.tls == QStringLiteral("reality") || s.realityPublicKey || tlsSettingsHasPublicKey(s);
    Json tls = Json::object();
    tls["enabled"] = true;
    tls["server_name"] = s8(orText(s.sni, s.host));
    // uTLS is always on here, with "chrome" when the node names no fingerprint.
    tls["utls"] = Json{{"enabled", true},
                       {"fingerprint", accepted(s, "fingerprint", orText(s.fingerprint, QStringLiteral("chrome")),
                                                utlsFingerprints())}};
    if (reality) {
        std::optional<QString> key = s.realityPublicKey;
        // Each value is looked up first in the parsed field, then in tls_settings, then in
        // reality_config.
        if (!key)
            key = mapText(s, "tls_settings", "public_key");
        if (!key)
            key = mapText(s, "reality_config", "public_key");
        std::optional<QString> shortId = s.realityShortId;
        if (!shortId)
            shortId = mapText(s, "tls_settings", "short_id");
        if (!shortId)
            shortId = mapText(s, "reality_config", "short_id");
        if (nonEmpty(key)) {
            // The core's REALITY client (uTLS, always on above) refuses at
            // start a key or short id it cannot decode, and ECH beside it.
            if (!isRealityPublicKey(*key))
                refuse(s, "tls.reality.public_key", *key);
            if (nonEmpty(shortId) && !isRealityShortId(*shortId))
                refuse(s, "tls.reality.short_id", *shortId);
            if (nonEmpty(rawText(s, "ech_config")))
                throw SingboxConfigError(
                    QStringLiteral(
                        "节点「%1」同时设置了 REALITY 与 ECH (tls.reality, tls.ech)，sing-box 内核不接受这种组合，请选择其他节点")
                        .arg(s.name));
            Json r = Json::object();
            r["enabled"] = true;
            r["public_key"] = s8(*key);
            if (nonEmpty(shortId))
                r["short_id"] = s8(*shortId);
            tls["reality"] = std::move(r);
        }
    }
    // Runs for REALITY and plain TLS alike; with a REALITY key present this point is never reached
    // with an ECH config, because the check above throws first.
    if (const auto ech = rawText(s, "ech_config"); nonEmpty(ech)) {
        const std::optional<Json> lines = echConfigLines(*ech);
        if (!lines)
            throw SingboxConfigError(
                QStringLiteral("节点「%1」的 tls.ech.config 不是有效的 ECH 配置，sing-box 内核不接受，请选择其他节点")
                    .arg(s.name));
        tls["ech"] = Json{{"enabled", true}, {"config", *lines}};
    }
    // Fragmentation is written only for plain TLS.
    if (!reality)
        addFragmentation(tls);
    return tls;
}

Json buildVmessTls(const Server &s)
{
    Json tls = Json::object();
    tls["enabled"] = true;
    tls["server_name"] = s8(orText(s.sni, s.host));
    // Unlike buildTls, uTLS is written only when the node gives a fingerprint, and fragmentation
    // is always added.
    if (nonEmpty(s.fingerprint))
        tls["utls"] =
            Json{{"enabled", true}, {"fingerprint", accepted(s, "fingerprint", *s.fingerprint, utlsFingerprints())}};
    addFragmentation(tls);
    return tls;
}

Json buildTransport(const Server &s, const QString &network)
{
    Json t = Json::object();
    t["type"] = s8(network);
    // The node's host2 goes to a different place per transport: a ws header, an http host list or
    // an httpupgrade host string. A quic transport carries only its type.
    if (network == QLatin1String("ws")) {
        t["path"] = s8(orText(s.path, QStringLiteral("/")));
        if (nonEmpty(s.host2))
            t["headers"] = Json{{"Host", s8(*s.host2)}};
    } else if (network == QLatin1String("grpc")) {
        // With no path, grpc gets an empty service name instead of "/".
        t["service_name"] = s8(s.path.value_or(QString()));
    } else if (network == QLatin1String("http")) {
        t["path"] = s8(orText(s.path, QStringLiteral("/")));
        if (nonEmpty(s.host2))
            t["host"] = Json::array({s8(*s.host2)});
    } else if (network == QLatin1String("httpupgrade")) {
        t["path"] = s8(orText(s.path, QStringLiteral("/")));
        if (nonEmpty(s.host2))
            t["host"] = s8(*s.host2);
    }
    return t;
}

bool isOneOrTrue(const Json &v)
{
    // Only a boolean true or the integer 1 count; the text "1" or "true" does not.
    return (v.is_boolean() && v.get<bool>()) || (v.is_number_integer() && v.get<std::int64_t>() == 1);
}

bool isOne(const Json &v) { return v.is_number_integer() && v.get<std::int64_t>() == 1; }

bool hysteriaInsecure(const Server &s)
{
    // skip_cert_verify counts only as the integer 1, not as a boolean.
    return isOneOrTrue(rawField(s, "allow_insecure")) || isOne(rawField(s, "skip_cert_verify"));
}

QString credentialFallback(const Server &s, const QString &userUuid)
{
    if (nonEmpty(s.password))
        return *s.password;
    // A raw password is used even when empty, while the parsed one must be non-empty to win.
    if (const auto p = rawText(s, "password"); p)
        return *p;
    return userUuid;
}

const Json &hyphenOrUnderscore(const Server &s, const char *hyphen, const char *underscore)
{
    const Json &h = rawField(s, hyphen);
    // The hyphenated key wins unless it is absent or null.
    return h.is_null() ? rawField(s, underscore) : h;
}

void begin(Json &o, const char *type, const Server &s)
{
    o["type"] = type;
    // Every outbound built here is tagged "proxy".
    o["tag"] = "proxy";
    o["server"] = s8(s.host);
    o["server_port"] = s.port;
}

} // namespace

std::optional<QString> SingboxConfig::refusalOf(const Server &server)
{
    // The same checks the build runs, so the two can never disagree.
    try {
        // Builds with an empty user id and discards the result; only the first refusal thrown is
        // reported.
        buildOutbound(server, QString());
    } catch (const SingboxConfigError &e) {
        return e.message();
    }
    return std::nullopt;
}

std::optional<QString> SingboxConfig::unsupportedTransport(const Server &server)
{
    const Protocol p = protocolOf(server, QString());
    if (!carriesTransport(p))
        return std::nullopt;
    // Lower-cased, so a node giving "XHTTP" is reported as "xhttp".
    const QString network = networkOf(server, p);
    if (supportedNetworks().contains(network))
        return std::nullopt;
    return network;
}

Json SingboxConfig::buildOutbound(const Server &s, const QString &userUuid)
{
    const Protocol p = protocolOf(s, userUuid);
    Json o = Json::object();
    // Checks run in order: address, then transport, then the protocol's own values, so the message
    // reports the first of these that fails.
    checkAddress(s);
    if (carriesTransport(p)) {
        const QString network = networkOf(s, p);
        if (!supportedNetworks().contains(network))
            throw SingboxConfigError(
                QStringLiteral("节点「%1」使用的传输方式 %2 不受 sing-box 内核支持，请选择其他节点")
                    .arg(s.name, network));
    }
    switch (p) {
    case Protocol::vless: {
        begin(o, "vless", s);
        QString id;
        // A parsed uuid must be non-empty to win; otherwise a non-empty raw one, otherwise the
        // user's id.
        if (nonEmpty(s.uuid))
            id = *s.uuid;
        else if (const auto r = rawText(s, "uuid"); nonEmpty(r))
            id = *r;
        else
            id = userUuid;
        o["uuid"] = s8(id);
        std::optional<QString> flow = s.flow;
        if (!flow)
            flow = rawText(s, "flow");
        // The core's vless client knows one flow and refuses any other.
        if (nonEmpty(flow))
            o["flow"] = accepted(s, "flow", *flow, {QStringLiteral("xtls-rprx-vision")});
        const QString network = networkOf(s, p);
        if (network != QLatin1String("tcp"))
            o["transport"] = buildTransport(s, network);
        o["tls"] = buildTls(s);
        break;
    }
    case Protocol::vmess: {
        begin(o, "vmess", s);
        o["uuid"] = s8(orText(s.uuid, userUuid));
        // alter_id defaults to 0 and security to "auto", the latter taken from the node's cipher
        // field.
        o["alter_id"] = s.alterId.value_or(0);
        o["security"] = accepted(s, "security", orText(s.cipher, QStringLiteral("auto")), vmessSecurities());
        const QString network = networkOf(s, p);
        if (network != QLatin1String("tcp"))
            o["transport"] = buildTransport(s, network);
        // TLS is added only when the node says "tls" or "1"; any other text leaves the vmess
        // outbound without TLS.
        if (s.tls == QStringLiteral("tls") || s.tls == QStringLiteral("1"))
            o["tls"] = buildVmessTls(s);
        break;
    }
    case Protocol::trojan: {
        begin(o, "trojan", s);
        o["password"] = s8(orText(s.password, userUuid));
        const QString network = networkOf(s, p);
        if (network != QLatin1String("tcp"))
            o["transport"] = buildTransport(s, network);
        o["tls"] = buildTls(s);
        break;
    }
    case Protocol::shadowsocks:
        // The outbound is written without the node's plugin (obfs,
        // v2ray-plugin, shadow-tls, ...), and the server then refuses every
        // connection: such a node is not offered at all.
        if (const auto plugin = rawText(s, "plugin"); nonEmpty(plugin))
            throw SingboxConfigError(
                QStringLiteral("节点「%1」使用的插件 %2 不受支持，请选择其他节点").arg(s.name, *plugin));
        begin(o, "shadowsocks", s);
        // The method defaults to "aes-128-gcm"; a missing password is written as an empty text.
        o["method"] = accepted(s, "method", orText(s.cipher, QStringLiteral("aes-128-gcm")), shadowsocksMethods());
        o["password"] = s8(s.password.value_or(QString()));
        break;
    case Protocol::hysteria2: {
        begin(o, "hysteria2", s);
        QString pw;
        if (nonEmpty(s.password))
            pw = *s.password;
        else if (const auto a = rawText(s, "auth"); a)
            pw = *a;
        else
            pw = userUuid;
        o["password"] = s8(pw);
        // Bandwidths are numbers to the core; a numeric text is written as its number.
        for (const char *key : {"up_mbps", "down_mbps"}) {
            // A key whose value yields no integer is left out of the outbound.
            if (const auto n = lenientInteger(rawField(s, key)))
                o[key] = *n;
        }
        Json tls = Json::object();
        tls["enabled"] = true;
        tls["server_name"] = s8(orText(s.sni, s.host));
        // Certificate checks are skipped only as hysteriaInsecure decides; the ALPN is fixed to
        // h3.
        tls["insecure"] = hysteriaInsecure(s);
        tls["alpn"] = Json::array({"h3"});
        o["tls"] = std::move(tls);
        break;
    }
    case Protocol::tuic: {
        begin(o, "tuic", s);
        o["uuid"] = s8(orText(s.uuid, userUuid));
        o["password"] = s8(credentialFallback(s, userUuid));
        // Congestion control defaults to "bbr"; other values are passed through unchecked.
        o["congestion_control"] = s8(rawText(s, "congestion_control").value_or(QStringLiteral("bbr")));
        Json tls = Json::object();
        tls["enabled"] = true;
        tls["server_name"] = s8(orText(s.sni, s.host));
        tls["alpn"] = Json::array({"h3"});
        o["tls"] = std::move(tls);
        break;
    }
    case Protocol::anytls: {
        begin(o, "anytls", s);
        o["password"] = s8(credentialFallback(s, userUuid));
        Json tls = buildTls(s);
        Json alpn = Json::array();
        if (const Json &a = rawField(s, "alpn"); a.is_array()) {
            for (const Json &e : a)
                alpn.push_back(s8(lenientText(e).value_or(QStringLiteral("null"))));
        } else {
            alpn = Json::array({"h2", "http/1.1"});
        }
        tls["alpn"] = std::move(alpn);
        // Also insecure when the raw hyphenated "skip-cert-verify" holds the text "true".
        tls["insecure"] = hysteriaInsecure(s) || rawText(s, "skip-cert-verify") == QStringLiteral("true");
        o["tls"] = std::move(tls);
        const std::pair<const char *, const char *> durations[] = {
            {"idle-session-check-interval", "idle_session_check_interval"},
            {"idle-session-timeout", "idle_session_timeout"}};
        for (const auto &[hyphen, underscore] : durations) {
            // An integer becomes seconds, e.g. 30 is written as "30s"; the underscore key is
            // always the one written.
            if (const auto n = lenientInteger(hyphenOrUnderscore(s, hyphen, underscore)))
                o[underscore] = QString::number(*n).append(u's').toStdString();
        }
        const Json &minIdle = hyphenOrUnderscore(s, "min-idle-session", "min_idle_session");
        if (!minIdle.is_null()) {
            // An integer is copied as it is; anything else is read as text and parsed, giving 0
            // when it holds no integer.
            if (minIdle.is_number_integer())
                o["min_idle_session"] = minIdle;
            else
                o["min_idle_session"] = lenientInteger(Json(s8(lenientText(minIdle).value_or(QString())))).value_or(0);
        }
        break;
    }
    }
    return o;
}
