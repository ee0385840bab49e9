// The Clash-format subscription turned into servers and the subscription's
// direct and proxy rule lists.

#include "panel/adapters/quib_adapter.h"

#include "panel/adapters/quib_reply.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const Json kNull;
const Json kEmptyObject = Json::object();

// The value under `key`, or the null value when `obj` is not a mapping or lacks the key. Lookups
// never throw and never add keys.
const Json &at(const Json &obj, const char *key)
{
    if (!obj.is_object())
        return kNull;
    const auto it = obj.find(key);
    return it == obj.end() ? kNull : *it;
}

// A key whose value is an explicit YAML null counts as absent, the same as a missing key.
bool present(const Json &v) { return !v.is_null(); }

// A nested option block; anything but a mapping counts as an empty one.
const Json &block(const Json &obj, const char *key)
{
    const Json &v = at(obj, key);
    return v.is_object() ? v : kEmptyObject;
}

// One entry seen through both trees: `typed` tells a value's kind, `text`
// holds every scalar exactly as written.
struct Entry {
    // References only: an Entry must not outlive the two trees it looks into. Where a block is
    // missing, it looks into the static empty mapping instead.
    const Json &typed;
    const Json &text;

    // The nested block in both trees. The text side falls back to the typed block when the text
    // tree has no mapping under `key`, so later reads still find the same values.
    Entry sub(const char *key) const
    {
        const Json &t = block(typed, key);
        const Json &x = text.is_object() && at(text, key).is_object() ? at(text, key) : t;
        return {t, x};
    }

    const Json &raw(const char *key) const { return at(typed, key); }

    // A value to write as text: a scalar keeps its written text (so
    // `password: 012345` stays "012345"), none stays none, a list or mapping
    // is copied as it is.
    Json str(const char *key) const
    {
        // Null, text, lists and mappings come straight from the typed tree. Only numbers and
        // booleans look for their written form.
        const Json &v = at(typed, key);
        if (v.is_null() || v.is_string() || v.is_structured())
            return v;
        const Json &w = at(text, key);
        if (w.is_string())
            return w;
        // With no written text, the typed value is printed: a number 443 becomes "443" and a
        // boolean true becomes "true".
        return Json(v.dump());
    }

    // First present of two keys, as text.
    Json str(const char *key, const char *fallback) const { return present(raw(key)) ? str(key) : str(fallback); }

    // Only a missing or null value takes the fallback. An empty string stays empty.
    Json strOr(const char *key, const char *fallback) const
    {
        Json v = str(key);
        return v.is_null() ? Json(fallback) : v;
    }

    // The three fields that must be text when present; a number there keeps
    // its written text; a list or mapping fails the conversion.
    std::optional<QString> requiredText(const char *key) const
    {
        // A scalar comes back as text through `str`, so `type: 1` reads as "1". A list or mapping
        // throws JsonError, which drops this one proxy entry.
        const Json v = str(key);
        if (v.is_null())
            return std::nullopt;
        if (!v.is_string())
            throw JsonError(std::string("proxy field '") + key + "' is " + jsonKindName(v) + ", expected text");
        return toQString(v);
    }

    bool trueish(const char *key) const
    {
        // Only boolean true or the exact string "true" count. "True", "yes" or 1 all read as
        // false.
        const Json &v = raw(key);
        return (v.is_boolean() && v.get<bool>()) || (v.is_string() && v.get_ref<const std::string &>() == "true");
    }

    // The typed value untouched, of any kind, null when absent.
    Json asIs(const char *key) const { return raw(key); }
};

// "as an integer": integers as they are, anything else through its text.
std::int64_t portOf(const Json &v)
{
    // A missing port reads as 0, and a port of 0 makes the caller drop the node.
    if (v.is_null())
        return 0;
    if (v.is_number_integer())
        return v.is_number_unsigned() ? std::int64_t(0) : v.get<std::int64_t>();
    // Text such as "8443" is parsed. Text that does not parse wholly as a number, such as "8443a",
    // gives 0.
    const QString t = v.is_string() ? toQString(v) : QString::fromStdString(v.dump());
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok ? n : 0;
}

// Reads leading digits only: "100 Mbps" gives 100, " 50" gives 50 after trimming, and "fast" gives
// none, so the caller leaves the field out.
std::optional<std::int64_t> parseMbps(const Json &v)
{
    static const QRegularExpression digits(QStringLiteral("^(\\d+)"));
    if (v.is_null())
        return std::nullopt;
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<std::int64_t>();
    const QString t = (v.is_string() ? toQString(v) : QString::fromStdString(v.dump())).trimmed();
    const QRegularExpressionMatch m = digits.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

// The first key whose value is present, in the order listed. The result refers into the typed
// tree.
const Json &firstPresent(const Entry &e, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (present(e.raw(k)))
            return e.raw(k);
    return kNull;
}

// A WebSocket path wins. With no path, the gRPC service name is used, and it is null when neither
// is there.
Json pathOf(const Entry &e)
{
    const Entry ws = e.sub("ws-opts");
    return present(ws.raw("path")) ? ws.str("path") : e.sub("grpc-opts").str("grpc-service-name");
}

// The `Host` header inside `ws-opts`, as written. It is null when any level is missing.
Json host2Of(const Entry &e) { return e.sub("ws-opts").sub("headers").str("Host"); }

bool nonEmptyMapping(const Json &v) { return v.is_object() && !v.empty(); }

QString ruleText(const Json &v) { return v.is_string() ? toQString(v) : QString::fromStdString(v.dump()); }

// A missing or null `rules` reads as no rules. Any other non-list throws, and `_parseClashProxies`
// catches that and keeps the nodes.
const Json &rulesOf(const Json &document)
{
    static const Json empty = Json::array();
    const Json &rules = at(document, "rules");
    if (rules.is_null())
        return empty;
    if (!rules.is_array())
        throw JsonError(std::string("'rules' is ") + jsonKindName(rules) + ", expected a list");
    return rules;
}

// The first three comma-separated fields of a rule. Type and target are upper-cased so that
// "direct" matches "DIRECT".
struct RuleParts {
    QString type;
    QString value;
    QString target;
};

// Fewer than three fields drops the entry. So "MATCH,DIRECT" and non-text entries, whose printed
// form seldom has commas, yield nothing. Fields past the third, such as "no-resolve", are ignored.
std::optional<RuleParts> splitRule(const Json &entry)
{
    const QStringList parts = ruleText(entry).split(QLatin1Char(','));
    if (parts.size() < 3)
        return std::nullopt;
    return RuleParts{parts[0].trimmed().toUpper(), parts[1].trimmed(), parts[2].trimmed().toUpper()};
}

// "example.com" becomes ".example.com". A value already starting with a dot is kept as is.
QString suffix(const QString &value) { return value.startsWith(QLatin1Char('.')) ? value : QLatin1Char('.') + value; }

// The fields read as text (names, credentials, hosts, paths): they keep
// what was written when YAML would type them as numbers or booleans
// (`password: 012345`, `name: 2024`, `short-id: 0123`).
const std::vector<std::string> kWrittenTextKeys = {"name",
                                                   "type",
                                                   "server",
                                                   "cipher",
                                                   "password",
                                                   "uuid",
                                                   "network",
                                                   "servername",
                                                   "sni",
                                                   "client-fingerprint",
                                                   "flow",
                                                   "auth",
                                                   "congestion-controller",
                                                   "congestion_control",
                                                   "path",
                                                   "Host",
                                                   "grpc-service-name",
                                                   "public-key",
                                                   "short-id",
                                                   "config"};

} // namespace

// Only rules whose target is DIRECT are kept. Each rule keeps its place and duplicates stay.
// DOMAIN-KEYWORD and GEOIP rules are left out of this list.
QStringList QuibAdapter::_parseClashDirectRules(const Json &document)
{
    QStringList out;
    for (const Json &entry : rulesOf(document)) {
        const auto r = splitRule(entry);
        if (!r || r->target != QLatin1String("DIRECT"))
            continue;
        if (r->type == QLatin1String("DOMAIN-SUFFIX"))
            out << suffix(r->value);
        else if (r->type == QLatin1String("DOMAIN") || r->type == QLatin1String("IP-CIDR") ||
                 r->type == QLatin1String("IP-CIDR6"))
            out << r->value;
    }
    return out;
}

// The opposite set: every rule whose target is not DIRECT, whatever the proxy group. Here each
// rule is kept once, at its first place. A keyword rule gets the prefix "KEYWORD:".
QStringList QuibAdapter::_parseClashProxyRules(const Json &document)
{
    QStringList out;
    QSet<QString> seen;
    for (const Json &entry : rulesOf(document)) {
        const auto r = splitRule(entry);
        if (!r || r->target == QLatin1String("DIRECT"))
            continue;
        QString rule;
        if (r->type == QLatin1String("DOMAIN-SUFFIX"))
            rule = suffix(r->value);
        else if (r->type == QLatin1String("DOMAIN") || r->type == QLatin1String("IP-CIDR") ||
                 r->type == QLatin1String("IP-CIDR6"))
            rule = r->value;
        else if (r->type == QLatin1String("DOMAIN-KEYWORD"))
            rule = QStringLiteral("KEYWORD:") + r->value;
        else
            continue; // GEOIP, GEOSITE, MATCH and everything else
        if (!seen.contains(rule)) {
            seen.insert(rule);
            out << rule;
        }
    }
    return out;
}

std::optional<Server> QuibAdapter::_clashProxyToServer(const Json &proxy, int index, const Json &proxyText)
{
    // With no separate text tree, the typed entry serves as both. Keys of kWrittenTextKeys already
    // arrive as text from the YAML reader.
    const Entry e{proxy, proxyText.is_object() ? proxyText : proxy};
    const QString type = e.requiredText("type").value_or(QString());
    // Unnamed entries are numbered from one by their place in `proxies`, so the third one becomes
    // "Node 3".
    const QString name = e.requiredText("name").value_or(QStringLiteral("Node %1").arg(index + 1));
    const QString server = e.requiredText("server").value_or(QString());
    const std::int64_t port = portOf(e.raw("port"));
    // Checked before the type, so a node with no server or port is dropped whatever its protocol.
    if (server.isEmpty() || port == 0)
        return std::nullopt;

    Json m = Json::object();
    // The id is the entry's place in the list plus one, so ids follow the subscription's order.
    m["id"] = index + 1;
    m["name"] = toJson(name);
    m["host"] = toJson(server);
    m["port"] = port;
    m["rate"] = "1.0";
    m["tags"] = Json::array();

    const Entry reality = e.sub("reality-opts");
    // An empty `reality-opts` mapping does not turn Reality on. When there is no block, `reality`
    // sees the empty mapping, and its keys read as null.
    const bool isReality = nonEmptyMapping(e.raw("reality-opts"));

    if (type == QLatin1String("ss")) {
        m["type"] = "ss";
        m["cipher"] = e.strOr("cipher", "aes-256-gcm");
        m["password"] = e.strOr("password", "");
        // Kept so the node can be refused: the outbound cannot carry it.
        if (present(e.raw("plugin")))
            m["plugin"] = e.str("plugin");
    } else if (type == QLatin1String("vmess")) {
        m["type"] = "vmess";
        m["uuid"] = e.strOr("uuid", "");
        // `alterId` wins over `alter_id`. The value is taken as typed, and it is 0 when both are
        // absent.
        const Json &alter = firstPresent(e, {"alterId", "alter_id"});
        m["alter_id"] = alter.is_null() ? Json(0) : alter;
        m["network"] = e.strOr("network", "tcp");
        m["path"] = pathOf(e);
        m["host2"] = host2Of(e);
        // Without a truthy `tls`, the field is null rather than absent.
        m["tls"] = e.trueish("tls") ? Json("tls") : Json();
        m["sni"] = e.str("servername");
        m["fingerprint"] = e.str("client-fingerprint");
        m["skip-cert-verify"] = e.asIs("skip-cert-verify");
    } else if (type == QLatin1String("trojan")) {
        m["type"] = "trojan";
        m["password"] = e.strOr("password", "");
        // Trojan always gets TLS. The SNI takes `sni` first, then `servername`.
        m["tls"] = "tls";
        m["sni"] = e.str("sni", "servername");
        m["fingerprint"] = e.str("client-fingerprint");
        m["network"] = e.str("network");
        m["path"] = pathOf(e);
        m["host2"] = host2Of(e);
        m["skip-cert-verify"] = e.asIs("skip-cert-verify");
    } else if (type == QLatin1String("vless")) {
        m["type"] = "vless";
        m["uuid"] = e.strOr("uuid", "");
        m["network"] = e.strOr("network", "tcp");
        m["path"] = pathOf(e);
        m["host2"] = host2Of(e);
        // Reality takes precedence over a `tls` flag. With neither, the field is null.
        m["tls"] = isReality ? Json("reality") : e.trueish("tls") ? Json("tls") : Json();
        m["sni"] = e.str("servername");
        m["fingerprint"] = e.str("client-fingerprint");
        m["reality_pbk"] = reality.str("public-key");
        m["reality_short_id"] = reality.str("short-id");
        m["flow"] = e.str("flow");
    } else if (type == QLatin1String("anytls")) {
        m["type"] = "anytls";
        m["password"] = e.strOr("password", "");
        // AnyTLS always gets a TLS mode. The SNI order is reversed here: `servername` first, then
        // `sni`.
        m["tls"] = isReality ? "reality" : "tls";
        m["sni"] = e.str("servername", "sni");
        m["fingerprint"] = e.str("client-fingerprint");
        m["reality_pbk"] = reality.str("public-key");
        m["reality_short_id"] = reality.str("short-id");
        const Entry ech = e.sub("ech-opts");
        if (present(ech.raw("config")))
            m["ech_config"] = ech.str("config");
        m["skip-cert-verify"] = e.asIs("skip-cert-verify");
        // Session settings are copied only when given, in whatever type they were written.
        for (const char *k : {"idle-session-check-interval", "idle-session-timeout", "min-idle-session"})
            if (present(e.raw(k)))
                m[k] = e.asIs(k);
    } else if (type == QLatin1String("hysteria2") || type == QLatin1String("hy2")) {
        m["type"] = "hysteria2";
        // `password` wins over `auth`. The empty string is used when both are absent.
        m["password"] = present(e.raw("password")) ? e.str("password") : e.strOr("auth", "");
        m["sni"] = e.str("sni", "servername");
        m["skip-cert-verify"] = e.asIs("skip-cert-verify");
        // Each direction takes the first present of its three spellings. A value without leading
        // digits leaves the field out.
        if (const auto up = parseMbps(firstPresent(e, {"up", "up-mbps", "up_mbps"})))
            m["up_mbps"] = *up;
        if (const auto down = parseMbps(firstPresent(e, {"down", "down-mbps", "down_mbps"})))
            m["down_mbps"] = *down;
    } else if (type == QLatin1String("tuic")) {
        m["type"] = "tuic";
        m["uuid"] = e.strOr("uuid", "");
        m["password"] = e.strOr("password", "");
        m["sni"] = e.str("sni", "servername");
        m["skip-cert-verify"] = e.asIs("skip-cert-verify");
        const Json &alpn = e.raw("alpn");
        // A list is kept as given, and a non-empty string becomes a one-item list. Anything else
        // leaves `alpn` out.
        if (alpn.is_array())
            m["alpn"] = alpn;
        else if (alpn.is_string() && !alpn.get_ref<const std::string &>().empty())
            m["alpn"] = Json::array({alpn});
        // The hyphenated key wins over the underscored one, and "bbr" is used when both are
        // absent.
        const Json cc =
            present(e.raw("congestion-controller")) ? e.str("congestion-controller") : e.str("congestion_control");
        m["congestion_control"] = cc.is_null() ? Json("bbr") : cc;
    } else {
        // Any other protocol is not taken, and the caller counts it as skipped.
        return std::nullopt;
    }
    return Server::fromJson(m);
}

QList<Server> QuibAdapter::_parseClashProxies(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // A document that reads as null is handled as an empty subscription.
    const Json document = yamlToJsonKeepingText(bytes, kWrittenTextKeys);
    // Sets the error and returns no servers, without throwing. The rule lists keep the values of
    // the last parse that reached them.
    if (document.is_null()) {
        m_lastSubscriptionError = QStringLiteral("订阅内容为空");
        return {};
    }
    // A document that is not a mapping, or a `proxies` that is not a list, throws to the caller,
    // which reports it as a parse failure.
    if (!document.is_object())
        throw JsonError(std::string("subscription top level is ") + jsonKindName(document) + ", expected a mapping");
    const Json &proxies = at(document, "proxies");
    if (!proxies.is_null() && !proxies.is_array())
        throw JsonError(std::string("'proxies' is ") + jsonKindName(proxies) + ", expected a list");
    // No proxies also returns before the rules are read, so the rule lists of before stay in
    // place.
    if (proxies.is_null() || proxies.empty()) {
        m_lastSubscriptionError = QStringLiteral("账号暂无可用节点（proxies 列表为空，请检查套餐或权限）");
        return {};
    }

    // A subscription whose `rules` cannot be read still brings its nodes; it
    // then has no rules of its own.
    QStringList direct;
    QStringList proxied;
    // Both lists read the same `rules`, so a failure shows on the first call and leaves both lists
    // empty.
    try {
        direct = _parseClashDirectRules(document);
        proxied = _parseClashProxyRules(document);
    } catch (const JsonError &e) {
        qCDebug(lcTunnel).noquote() << QStringLiteral("[tunnel] rules skipped: %1").arg(QString::fromUtf8(e.what()));
        direct.clear();
    }
    // Replaced as a pair each time a subscription with proxies is parsed.
    m_subscriptionDirectRules = direct;
    m_subscriptionProxyRules = proxied;
    qCDebug(lcTunnel).noquote()
        << QStringLiteral("[tunnel] 订阅 rules 解析完成：%1 条直连 / %2 条代理").arg(direct.size()).arg(proxied.size());

    QList<Server> servers;
    servers.reserve(qsizetype(proxies.size()));
    int skipped = 0;
    for (std::size_t j = 0; j < proxies.size(); ++j) {
        // One unreadable entry (a placeholder whose `server` is a list) is
        // skipped like an unsupported one; the others still make the list.
        std::optional<Server> s;
        // The try covers a single entry, so a throw from `requiredText` or a non-mapping entry
        // costs only that entry.
        try {
            const Json &entry = proxies[j];
            if (!entry.is_object())
                throw JsonError(std::string("entry is ") + jsonKindName(entry) + ", expected a mapping");
            s = _clashProxyToServer(entry, int(j));
        } catch (const JsonError &e) {
            qCDebug(lcTunnel).noquote()
                << QStringLiteral("[tunnel] proxies[%1] skipped: %2").arg(j).arg(QString::fromUtf8(e.what()));
        }
        if (s)
            servers << std::move(*s);
        else
            ++skipped;
    }
    // The message is set only when every entry was dropped. It names up to the first five entries'
    // types, with "?" for a type that is not text.
    if (servers.isEmpty() && skipped > 0) {
        QStringList types;
        for (std::size_t j = 0; j < proxies.size() && j < 5; ++j) {
            const Json &t = at(proxies[j], "type");
            types << (t.is_string() ? toQString(t) : QStringLiteral("?"));
        }
        m_lastSubscriptionError =
            QStringLiteral("节点协议暂不支持（共 %1 个，类型: %2）").arg(skipped).arg(types.join(QStringLiteral(", ")));
    }
    return servers;
}

QCoro::Task<ServerListResult> QuibAdapter::getServers()
{
    // Taken before the download. A sign-out or newer sign-in during the await bumps the
    // generation, and `_assertSameLogin` then throws instead of writing this login's rules and
    // error.
    const quint64 generation = m_loginGeneration;
    const QString text = co_await getEncryptedSubscription();
    _assertSameLogin(generation); // the rule lists and the error belong to the login
    ServerListResult result;
    try {
        result.servers = _parseClashProxies(text);
    } catch (const std::exception &e) {
        QString detail = exceptionText(e);
        if (detail.size() > 120)
            detail.truncate(120);
        m_lastSubscriptionError = QStringLiteral("节点解析失败: ") + detail;
        // An unreadable document says nothing about the account: the caller
        // keeps its last good list.
        throw PanelException(*m_lastSubscriptionError);
    }
    // An empty subscription is the account's answer (a lapsed plan lists no
    // proxies): an empty list, so nobody goes on with the nodes of before.
    co_return result;
}
