/*
 * Checks a sing-box JSON config against per-section key lists. It collects the dotted path of
 * every unknown key, every unknown type value, every bad log level or DNS strategy, and every
 * missing type field. A Walker descends from the document through log, dns, ntp, inbounds,
 * outbounds, route and experimental. For each typed object it picks the allowed set from the type
 * field; each and sub choose the child objects, and keys reports the extras. The release changes
 * only a few sets: 1.12 alone accepts address-form DNS servers, and later releases add
 * bind_address_no_port to the dial fields. singboxUnknownKeys returns the collected list, which is
 * empty when nothing is reported.
 */
#include "singbox_schema.h"

#include <QSet>

#include <initializer_list>

namespace {

using Keys = std::initializer_list<const char *>;

// Merges several key groups into one set; keys repeated across groups, such as detour in
// kTypeTag-plus-kDial-plus-kListen mixes, collapse into one entry.
QSet<QString> keySet(std::initializer_list<Keys> groups)
{
    QSet<QString> s;
    for (const Keys &g : groups)
        for (const char *k : g)
            s.insert(QLatin1String(k));
    return s;
}

// Shared field groups of the documentation.
const Keys kDial = {
    "detour",        "bind_interface",  "inet4_bind_address", "inet6_bind_address", "routing_mark",
    "reuse_addr",    "netns",           "connect_timeout",    "tcp_fast_open",      "tcp_multi_path",
    "udp_fragment",  "domain_resolver", "network_strategy",   "network_type",       "fallback_network_type",
    "fallback_delay"};
// Listen fields for inbound objects; every inbound type except tun merges them with type and tag.
const Keys kListen = {"listen",        "listen_port",    "bind_interface", "routing_mark", "reuse_addr", "netns",
                      "tcp_fast_open", "tcp_multi_path", "udp_fragment",   "udp_timeout",  "detour"};
// Address fields, joined with the dial fields for outbounds and DNS servers that reach a remote
// server.
const Keys kServer = {"server", "server_port"};
const Keys kTypeTag = {"type", "tag"};

// Match fields shared by route and DNS rules. type, mode and rules let logical rules nest, and
// each nested rules value is walked again with the same list.
const Keys kRuleMatch = {"inbound",
                         "ip_version",
                         "network",
                         "auth_user",
                         "protocol",
                         "client",
                         "domain",
                         "domain_suffix",
                         "domain_keyword",
                         "domain_regex",
                         "source_ip_cidr",
                         "source_ip_is_private",
                         "ip_cidr",
                         "ip_is_private",
                         "source_port",
                         "source_port_range",
                         "port",
                         "port_range",
                         "process_name",
                         "process_path",
                         "process_path_regex",
                         "package_name",
                         "user",
                         "user_id",
                         "clash_mode",
                         "network_type",
                         "network_is_expensive",
                         "network_is_constrained",
                         "wifi_ssid",
                         "wifi_bssid",
                         "rule_set",
                         "rule_set_ip_cidr_match_source",
                         "rule_set_ip_cidr_accept_empty",
                         "invert",
                         "type",
                         "mode",
                         "rules"};
// Action fields a route rule may carry beside its match fields; routeRule joins them with
// kRuleMatch.
const Keys kRouteActions = {"action",
                            "outbound",
                            "override_address",
                            "override_port",
                            "network_strategy",
                            "fallback_delay",
                            "udp_disable_domain_unmapping",
                            "udp_connect",
                            "udp_timeout",
                            "tls_fragment",
                            "tls_fragment_fallback_delay",
                            "tls_record_fragment",
                            "method",
                            "no_drop",
                            "sniffer",
                            "timeout",
                            "strategy",
                            "server",
                            "disable_cache",
                            "rewrite_ttl",
                            "client_subnet"};
// Extra fields for DNS rules; dnsRule joins them with kRuleMatch, so a route-only action such as
// override_port is reported inside dns.rules.
const Keys kDnsRuleExtra = {"query_type",  "ip_accept_any", "action",  "server",  "strategy", "disable_cache",
                            "rewrite_ttl", "client_subnet", "method",  "no_drop", "rcode",    "answer",
                            "ns",          "extra",         "outbound"};

// Keys a release added or removed, on top of the lists every release accepts.
const Keys kLegacyInbound = {"sniff", "sniff_override_destination", "sniff_timeout", "domain_strategy",
                             "udp_disable_domain_unmapping"};
// Address-form DNS server keys; they apply only when dnsServer, under 1.12, sees an object with
// address and no type.
const Keys kLegacyDnsServer = {"tag",      "address", "address_resolver", "address_strategy",
                               "strategy", "detour",  "client_subnet"};

// Walks one config for one release and appends each offending path to out in visiting order. out
// is never cleared, so reusing a Walker would mix the reports of several documents.
class Walker {
public:
    explicit Walker(SingboxRelease release) : m_release(release) {}

    // Holds entries such as outbounds[0].tls.utls.foo for an unknown key, outbounds[0].type for a
    // missing type and outbounds[0].type=wireguard for an unknown one.
    QStringList out;

    // Only 1.12 takes DNS servers in the address form: 1.13 exits on them
    // (their removal is due in 1.14).
    bool hasLegacyDnsServers() const { return m_release == SingboxRelease::v1_12; }
    // True for both 1.13 and 1.14; any release other than 1.12 counts as newer.
    bool since113() const { return m_release != SingboxRelease::v1_12; }

    // The release's own additions and removals to a fixed key list.
    QSet<QString> with(QSet<QString> base, bool add, Keys extra) const
    {
        // When add is false the base comes back unchanged, so the extra keys stay unknown for that
        // release.
        if (add)
            for (const char *k : extra)
                base.insert(QLatin1String(k));
        return base;
    }

    // Reports each key of obj that is not in allowed, as path.key, or as the bare key at the top
    // level where path is empty. A non-object reports nothing. Only key names are checked here;
    // values are left to the callers.
    void keys(const Json &obj, const QString &path, const QSet<QString> &allowed)
    {
        if (!obj.is_object())
            return;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const QString k = QString::fromStdString(it.key());
            if (!allowed.contains(k))
                out.append(path.isEmpty() ? k : path + u'.' + k);
        }
    }

    // The object's "type" value, reporting a missing one.
    QString type(const Json &obj, const QString &path)
    {
        // find on a non-object JSON value returns end, so an array element that is a string or
        // number is reported as a missing type.
        const auto it = obj.find("type");
        // A non-string type, such as a number, is reported the same way as a missing one. The
        // empty return makes every caller skip the object's remaining checks.
        if (it == obj.end() || !it->is_string()) {
            out.append(path + QStringLiteral(".type"));
            return {};
        }
        return QString::fromStdString(it->get<std::string>());
    }

    // Reports an unknown type with its value, e.g. outbounds[2].type=wireguard.
    void badType(const QString &path, const QString &t) { out.append(path + QStringLiteral(".type=") + t); }

    // Applies f to each element of an array under key, with paths such as inbounds[0] and
    // inbounds[1], or to a single object under the plain path. Absent keys and scalar values are
    // skipped without a report.
    template <typename F> void each(const Json &obj, const char *key, const QString &path, F &&f)
    {
        if (!obj.is_object())
            return;
        const auto it = obj.find(key);
        if (it == obj.end())
            return;
        const QString p = path.isEmpty() ? QLatin1String(key) : path + u'.' + QLatin1String(key);
        if (it->is_array()) {
            // The index counts every element, including non-objects, so reported indexes match
            // positions in the file.
            int i = 0;
            for (const Json &e : *it)
                f(e, QStringLiteral("%1[%2]").arg(p).arg(i++));
        } else if (it->is_object()) {
            f(*it, p);
        }
    }

    // Like each but for an object value only; an array or scalar under key is ignored without a
    // report.
    template <typename F> void sub(const Json &obj, const char *key, const QString &path, F &&f)
    {
        if (!obj.is_object())
            return;
        const auto it = obj.find(key);
        if (it != obj.end() && it->is_object())
            f(*it, path.isEmpty() ? QString::fromLatin1(key) : path + u'.' + QLatin1String(key));
    }

    // Checks the log keys and, when level is present, that it is one of the seven named levels. A
    // bad value is reported with its JSON text, e.g. log.level="verbose" or log.level=3.
    void log(const Json &o, const QString &p)
    {
        static const QSet<QString> k = keySet({{"disabled", "level", "output", "timestamp"}});
        keys(o, p, k);
        static const QSet<QString> levels = keySet({{"trace", "debug", "info", "warn", "error", "fatal", "panic"}});
        if (o.contains("level") &&
            (!o["level"].is_string() || !levels.contains(QString::fromStdString(o["level"].get<std::string>()))))
            out.append(p + QStringLiteral(".level=") + QString::fromStdString(o["level"].dump()));
    }

    // Used by both outbounds and DNS servers. The ech, utls and reality sub-objects get their own
    // key lists; other nested values are not inspected.
    void outboundTls(const Json &o, const QString &p)
    {
        static const QSet<QString> k =
            keySet({{"enabled", "disable_sni", "server_name", "insecure", "alpn", "min_version", "max_version",
                     "cipher_suites", "curve_preferences", "certificate", "certificate_path", "fragment",
                     "fragment_fallback_delay", "record_fragment", "ech", "utls", "reality"}});
        keys(o, p, k);
        sub(o, "ech", p, [this](const Json &e, const QString &ep) {
            static const QSet<QString> ek = keySet({{"enabled", "config", "config_path"}});
            keys(e, ep, ek);
        });
        sub(o, "utls", p, [this](const Json &e, const QString &ep) {
            static const QSet<QString> uk = keySet({{"enabled", "fingerprint"}});
            keys(e, ep, uk);
        });
        sub(o, "reality", p, [this](const Json &e, const QString &ep) {
            static const QSet<QString> rk = keySet({{"enabled", "public_key", "short_id"}});
            keys(e, ep, rk);
        });
    }

    // Picks the key list by transport type. An unknown type is reported, and its other keys are
    // not checked.
    void transport(const Json &o, const QString &p)
    {
        const QString t = type(o, p);
        if (t.isEmpty())
            return;
        // Each list repeats type because keys checks every key of the object, including type
        // itself.
        static const QHash<QString, QSet<QString>> byType = {
            {QStringLiteral("http"),
             keySet({{"type", "host", "path", "method", "headers", "idle_timeout", "ping_timeout"}})},
            {QStringLiteral("ws"), keySet({{"type", "path", "headers", "max_early_data", "early_data_header_name"}})},
            {QStringLiteral("quic"), keySet({{"type"}})},
            {QStringLiteral("grpc"),
             keySet({{"type", "service_name", "idle_timeout", "ping_timeout", "permit_without_stream"}})},
            {QStringLiteral("httpupgrade"), keySet({{"type", "host", "path", "headers"}})},
        };
        if (!byType.contains(t)) {
            badType(p, t);
            return;
        }
        keys(o, p, byType.value(t));
    }

    // Of the nested values, only the brutal object has its keys checked.
    void multiplex(const Json &o, const QString &p)
    {
        static const QSet<QString> k =
            keySet({{"enabled", "protocol", "max_connections", "min_streams", "max_streams", "padding", "brutal"}});
        keys(o, p, k);
        sub(o, "brutal", p, [this](const Json &b, const QString &bp) {
            static const QSet<QString> bk = keySet({{"enabled", "up_mbps", "down_mbps"}});
            keys(b, bp, bk);
        });
    }

    // Outbound types are checked against their own lists. tls, transport, multiplex and obfs are
    // then walked as sub-objects; other nested values pass unchecked.
    void outbound(const Json &o, const QString &p)
    {
        const QString t = type(o, p);
        if (t.isEmpty())
            return;
        static const QHash<QString, QSet<QString>> byType = {
            {QStringLiteral("direct"), keySet({kTypeTag, kDial})},
            {QStringLiteral("block"), keySet({kTypeTag})},
            {QStringLiteral("selector"), keySet({kTypeTag, {"outbounds", "default", "interrupt_exist_connections"}})},
            {QStringLiteral("urltest"),
             keySet({kTypeTag,
                     {"outbounds", "url", "interval", "tolerance", "idle_timeout", "interrupt_exist_connections"}})},
            {QStringLiteral("socks"),
             keySet({kTypeTag, kServer, kDial, {"version", "username", "password", "network", "udp_over_tcp"}})},
            {QStringLiteral("http"),
             keySet({kTypeTag, kServer, kDial, {"username", "password", "path", "headers", "tls"}})},
            {QStringLiteral("shadowsocks"),
             keySet({kTypeTag,
                     kServer,
                     kDial,
                     {"method", "password", "plugin", "plugin_opts", "network", "udp_over_tcp", "multiplex"}})},
            {QStringLiteral("vmess"), keySet({kTypeTag,
                                              kServer,
                                              kDial,
                                              {"uuid", "security", "alter_id", "global_padding", "authenticated_length",
                                               "network", "tls", "packet_encoding", "transport", "multiplex"}})},
            {QStringLiteral("trojan"),
             keySet({kTypeTag, kServer, kDial, {"password", "network", "tls", "multiplex", "transport"}})},
            {QStringLiteral("vless"),
             keySet({kTypeTag,
                     kServer,
                     kDial,
                     {"uuid", "flow", "network", "tls", "packet_encoding", "multiplex", "transport"}})},
            {QStringLiteral("hysteria2"), keySet({kTypeTag,
                                                  kServer,
                                                  kDial,
                                                  {"server_ports", "hop_interval", "up_mbps", "down_mbps", "obfs",
                                                   "password", "network", "tls", "brutal_debug"}})},
            {QStringLiteral("tuic"),
             keySet({kTypeTag,
                     kServer,
                     kDial,
                     {"uuid", "password", "congestion_control", "udp_relay_mode", "udp_over_stream",
                      "zero_rtt_handshake", "heartbeat", "network", "tls"}})},
            {QStringLiteral("anytls"),
             keySet({kTypeTag,
                     kServer,
                     kDial,
                     {"password", "idle_session_check_interval", "idle_session_timeout", "min_idle_session", "tls"}})},
            {QStringLiteral("hysteria"),
             keySet({kTypeTag,
                     kServer,
                     kDial,
                     {"server_ports", "hop_interval", "up", "up_mbps", "down", "down_mbps", "obfs", "auth", "auth_str",
                      "recv_window_conn", "recv_window", "disable_mtu_discovery", "network", "tls"}})},
            {QStringLiteral("shadowtls"), keySet({kTypeTag, kServer, kDial, {"version", "password", "tls"}})},
            {QStringLiteral("ssh"),
             keySet({kTypeTag,
                     kServer,
                     kDial,
                     {"user", "password", "private_key", "private_key_path", "private_key_passphrase", "host_key",
                      "host_key_algorithms", "client_version"}})},
            {QStringLiteral("tor"),
             keySet({kTypeTag, kDial, {"executable_path", "extra_args", "data_directory", "torrc"}})},
        };
        if (!byType.contains(t)) {
            badType(p, t);
            return;
        }
        QSet<QString> allowed = byType.value(t);
        // Only types built with kDial contain detour, so this finds the dial-capable outbounds;
        // block, selector and urltest skip the addition.
        if (allowed.contains(QStringLiteral("detour"))) // the dial fields
            allowed = with(allowed, since113(), {"bind_address_no_port"});
        keys(o, p, allowed);
        sub(o, "tls", p, [this](const Json &x, const QString &xp) { outboundTls(x, xp); });
        sub(o, "transport", p, [this](const Json &x, const QString &xp) { transport(x, xp); });
        sub(o, "multiplex", p, [this](const Json &x, const QString &xp) { multiplex(x, xp); });
        // Only hysteria2 obfs objects have their keys checked; for every other type the lambda
        // does nothing.
        sub(o, "obfs", p, [this, t](const Json &x, const QString &xp) {
            if (t == QLatin1String("hysteria2")) {
                static const QSet<QString> ok = keySet({{"type", "password"}});
                keys(x, xp, ok);
            }
        });
    }

    // Unlike outboundTls, no sub-object is checked, so the contents of acme, ech and reality pass
    // as written.
    void inboundTls(const Json &o, const QString &p)
    {
        static const QSet<QString> k = keySet(
            {{"enabled", "server_name", "alpn", "min_version", "max_version", "cipher_suites", "curve_preferences",
              "certificate", "certificate_path", "key", "key_path", "acme", "ech", "reality"}});
        keys(o, p, k);
    }

    void inbound(const Json &o, const QString &p)
    {
        const QString t = type(o, p);
        if (t.isEmpty())
            return;
        // tun has no kListen group, so listen or listen_port on a tun inbound is reported.
        static const QHash<QString, QSet<QString>> byType = {
            {QStringLiteral("mixed"), keySet({kTypeTag, kListen, {"users", "set_system_proxy"}})},
            {QStringLiteral("http"), keySet({kTypeTag, kListen, {"users", "tls", "set_system_proxy"}})},
            {QStringLiteral("socks"), keySet({kTypeTag, kListen, {"users"}})},
            {QStringLiteral("direct"), keySet({kTypeTag, kListen, {"network", "override_address", "override_port"}})},
            {QStringLiteral("tun"), keySet({kTypeTag,
                                            {"interface_name",
                                             "mtu",
                                             "address",
                                             "auto_route",
                                             "iproute2_table_index",
                                             "iproute2_rule_index",
                                             "auto_redirect",
                                             "auto_redirect_input_mark",
                                             "auto_redirect_output_mark",
                                             "strict_route",
                                             "route_address",
                                             "route_exclude_address",
                                             "route_address_set",
                                             "route_exclude_address_set",
                                             "endpoint_independent_nat",
                                             "udp_timeout",
                                             "stack",
                                             "include_interface",
                                             "exclude_interface",
                                             "include_uid",
                                             "include_uid_range",
                                             "exclude_uid",
                                             "exclude_uid_range",
                                             "include_android_user",
                                             "include_package",
                                             "exclude_package",
                                             "platform"}})},
        };
        if (!byType.contains(t)) {
            badType(p, t);
            return;
        }
        // Every inbound still parses the legacy fields (1.13 ignores them).
        keys(o, p, with(byType.value(t), true, kLegacyInbound));
        sub(o, "tls", p, [this](const Json &x, const QString &xp) { inboundTls(x, xp); });
    }

    void dnsServer(const Json &o, const QString &p)
    {
        // Under 1.12, an object with address and no type is taken as the legacy form and checked
        // against kLegacyDnsServer alone. From 1.13 on, the same object reaches type() and is
        // reported as path.type.
        if (hasLegacyDnsServers() && o.is_object() && !o.contains("type") && o.contains("address")) {
            static const QSet<QString> lk = keySet({kLegacyDnsServer});
            keys(o, p, lk);
            return;
        }
        const QString t = type(o, p);
        if (t.isEmpty())
            return;
        // Typed servers follow the newer form; a tls sub-object reuses the outbound TLS list.
        static const QHash<QString, QSet<QString>> byType = {
            {QStringLiteral("local"), keySet({kTypeTag, kDial})},
            {QStringLiteral("hosts"), keySet({kTypeTag, {"path", "predefined"}})},
            {QStringLiteral("tcp"), keySet({kTypeTag, kServer, kDial})},
            {QStringLiteral("udp"), keySet({kTypeTag, kServer, kDial})},
            {QStringLiteral("tls"), keySet({kTypeTag, kServer, kDial, {"tls"}})},
            {QStringLiteral("quic"), keySet({kTypeTag, kServer, kDial, {"tls"}})},
            {QStringLiteral("https"), keySet({kTypeTag, kServer, kDial, {"path", "headers", "tls"}})},
            {QStringLiteral("h3"), keySet({kTypeTag, kServer, kDial, {"path", "headers", "tls"}})},
            {QStringLiteral("dhcp"), keySet({kTypeTag, kDial, {"interface"}})},
            {QStringLiteral("fakeip"), keySet({kTypeTag, {"inet4_range", "inet6_range"}})},
            {QStringLiteral("tailscale"), keySet({kTypeTag, {"endpoint", "accept_default_resolvers"}})},
            {QStringLiteral("resolved"), keySet({kTypeTag, {"service", "accept_default_resolvers"}})},
        };
        if (!byType.contains(t)) {
            badType(p, t);
            return;
        }
        keys(o, p, byType.value(t));
        sub(o, "tls", p, [this](const Json &x, const QString &xp) { outboundTls(x, xp); });
    }

    void dns(const Json &o, const QString &p)
    {
        static const QSet<QString> k =
            keySet({{"servers", "rules", "final", "strategy", "disable_cache", "disable_expire", "independent_cache",
                     "cache_capacity", "reverse_mapping", "client_subnet"}});
        keys(o, p, k);
        static const QSet<QString> strategies = keySet({{"prefer_ipv4", "prefer_ipv6", "ipv4_only", "ipv6_only"}});
        // The strategy must be a string naming one of four values; anything else is reported with
        // its JSON text, e.g. dns.strategy="ipv4".
        if (o.contains("strategy") && (!o["strategy"].is_string() ||
                                       !strategies.contains(QString::fromStdString(o["strategy"].get<std::string>()))))
            out.append(p + QStringLiteral(".strategy=") + QString::fromStdString(o["strategy"].dump()));
        // servers and rules each accept either an array or a single object.
        each(o, "servers", p, [this](const Json &s, const QString &sp) { dnsServer(s, sp); });
        each(o, "rules", p, [this](const Json &r, const QString &rp) { dnsRule(r, rp); });
    }

    // Nested rules of logical rules are checked with the same combined list, to any depth.
    void dnsRule(const Json &o, const QString &p)
    {
        static const QSet<QString> k = keySet({kRuleMatch, kDnsRuleExtra});
        keys(o, p, k);
        each(o, "rules", p, [this](const Json &r, const QString &rp) { dnsRule(r, rp); });
    }

    // Checked the same way as dnsRule, but with route actions in place of the DNS extras.
    void routeRule(const Json &o, const QString &p)
    {
        static const QSet<QString> k = keySet({kRuleMatch, kRouteActions});
        keys(o, p, k);
        each(o, "rules", p, [this](const Json &r, const QString &rp) { routeRule(r, rp); });
    }

    // An inline rule-set may carry rules, but their contents are not walked.
    void ruleSet(const Json &o, const QString &p)
    {
        const QString t = type(o, p);
        if (t.isEmpty())
            return;
        static const QHash<QString, QSet<QString>> byType = {
            {QStringLiteral("local"), keySet({kTypeTag, {"format", "path"}})},
            {QStringLiteral("remote"), keySet({kTypeTag, {"format", "url", "download_detour", "update_interval"}})},
            {QStringLiteral("inline"), keySet({kTypeTag, {"rules"}})},
        };
        if (!byType.contains(t)) {
            badType(p, t);
            return;
        }
        keys(o, p, byType.value(t));
    }

    // route.rules go through routeRule and route.rule_set through ruleSet; all other route keys
    // are checked by name only.
    void route(const Json &o, const QString &p)
    {
        static const QSet<QString> k =
            keySet({{"rules", "rule_set", "final", "auto_detect_interface", "override_android_vpn", "default_interface",
                     "default_mark", "default_domain_resolver", "default_network_strategy", "default_network_type",
                     "default_fallback_network_type", "default_fallback_delay"}});
        keys(o, p, k);
        each(o, "rules", p, [this](const Json &r, const QString &rp) { routeRule(r, rp); });
        each(o, "rule_set", p, [this](const Json &r, const QString &rp) { ruleSet(r, rp); });
    }

    // Checks only key names inside cache_file, clash_api and v2ray_api; v2ray_api.stats contents
    // pass unchecked.
    void experimental(const Json &o, const QString &p)
    {
        static const QSet<QString> k = keySet({{"cache_file", "clash_api", "v2ray_api"}});
        keys(o, p, k);
        sub(o, "cache_file", p, [this](const Json &c, const QString &cp) {
            static const QSet<QString> ck =
                keySet({{"enabled", "path", "cache_id", "store_fakeip", "store_rdrc", "rdrc_timeout"}});
            keys(c, cp, ck);
        });
        sub(o, "clash_api", p, [this](const Json &c, const QString &cp) {
            static const QSet<QString> ck = keySet(
                {{"external_controller", "external_ui", "external_ui_download_url", "external_ui_download_detour",
                  "secret", "default_mode", "access_control_allow_origin", "access_control_allow_private_network"}});
            keys(c, cp, ck);
        });
        sub(o, "v2ray_api", p, [this](const Json &c, const QString &cp) {
            static const QSet<QString> ck = keySet({{"listen", "stats"}});
            keys(c, cp, ck);
        });
    }

    void document(const Json &doc)
    {
        // $schema, certificate, endpoints and services are accepted at the top but never descended
        // into.
        static const QSet<QString> k = keySet({{"$schema", "log", "dns", "ntp", "certificate", "endpoints", "inbounds",
                                                "outbounds", "route", "services", "experimental"}});
        // A non-object root yields the single entry (document) and nothing else.
        if (!doc.is_object()) {
            out.append(QStringLiteral("(document)"));
            return;
        }
        keys(doc, QString(), k);
        sub(doc, "log", QString(), [this](const Json &o, const QString &p) { log(o, p); });
        sub(doc, "dns", QString(), [this](const Json &o, const QString &p) { dns(o, p); });
        // ntp joins its own fields with the dial fields; bind_address_no_port is not added here
        // for any release.
        sub(doc, "ntp", QString(), [this](const Json &o, const QString &p) {
            static const QSet<QString> nk = keySet({{"enabled", "server", "server_port", "interval"}, kDial});
            keys(o, p, nk);
        });
        each(doc, "inbounds", QString(), [this](const Json &o, const QString &p) { inbound(o, p); });
        each(doc, "outbounds", QString(), [this](const Json &o, const QString &p) { outbound(o, p); });
        sub(doc, "route", QString(), [this](const Json &o, const QString &p) { route(o, p); });
        sub(doc, "experimental", QString(), [this](const Json &o, const QString &p) { experimental(o, p); });
    }

private:
    SingboxRelease m_release;
};

} // namespace

// Maps each release to its version text; the empty return after the switch is reached only by a
// value outside the three enumerators.
QString singboxReleaseText(SingboxRelease release)
{
    switch (release) {
    case SingboxRelease::v1_12: return QStringLiteral("1.12");
    case SingboxRelease::v1_13: return QStringLiteral("1.13");
    case SingboxRelease::v1_14: return QStringLiteral("1.14");
    }
    return {};
}

// Builds a fresh Walker for each call, so reports never carry over between configs. Entries follow
// the walk order: top-level keys first, then log, dns, ntp, inbounds, outbounds, route and
// experimental.
QStringList singboxUnknownKeys(const Json &config, SingboxRelease release)
{
    Walker w(release);
    w.document(config);
    return w.out;
}
