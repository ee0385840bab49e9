/*
 * Builds the sing-box configuration text for one server, or for an automatic choice among
 * candidates, and writes it to disk. Both build paths make the outbounds list and pass it with the
 * ConnectRequest to document, which adds log, DNS, inbounds, route and the controller API.
 * splitRules and domainsOf sort rule texts from several origins into domain suffixes, address
 * ranges and keywords. addRule turns each non-empty list into one rule, so the order of the
 * addRule calls in buildRoute is the order the core checks them. The output is JSON indented by
 * two spaces, with invalid UTF-8 replaced.
 */
#include "services/singbox_config.h"

#include "platform/files/private_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include "config/build_settings.h"
#include "platform/logging/log_categories.h"
#include "services/rule_set_service.h"
#include "services/singbox_core.h"

namespace {

std::string s8(const QString &t) { return t.toStdString(); }

Json stringArray(const QStringList &list)
{
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(s8(s));
    return a;
}

// A 100-character text becomes its first 80 characters plus an ellipsis; texts of 80 or fewer stay
// whole.
QString shortForLog(const QString &t) { return t.size() > 80 ? t.left(80) + QStringLiteral("…") : t; }

void logSkipped(const QString &text)
{
    qCDebug(lcTunnel) << "[tunnel] rule skipped, neither a domain nor an address range:" << shortForLog(text);
}

// Domain rule texts as the core's suffix values: without the leading dot, so
// that a rule matches the domain itself and its subdomains.
void addDomain(QStringList &out, const QString &text)
{
    // RuleText::domain yields the suffix value or nothing; nothing means the text is logged and
    // dropped.
    if (const auto d = RuleText::domain(text))
        out.append(*d);
    else
        logSkipped(text);
}

struct SplitRules {
    QStringList domains;
    QStringList ranges;
    QStringList keywords;
};

// Sorts rule texts into domains, address ranges (a bare address as the range
// of itself) and (for the subscription's proxy rules) keywords. Invalid texts
// are left out with a debug line.
SplitRules splitRules(const QStringList &texts, bool keywords)
{
    SplitRules out;
    for (const QString &raw : texts) {
        // Blank texts are dropped silently, while invalid ones are logged.
        if (raw.isEmpty() || raw.trimmed().isEmpty())
            continue;
        // Any slash marks the text as a range candidate; a slashed text that is not a valid range
        // is logged and never tried as a domain.
        if (raw.contains(u'/')) {
            if (RuleText::isAddressRange(raw))
                out.ranges.append(raw.trimmed());
            else
                logSkipped(raw);
        } else if (const auto single = RuleText::hostRange(raw)) {
            // A bare address matches connections to it only as a range of
            // one address; as a domain suffix it would never match.
            out.ranges.append(*single);
        } else if (keywords && raw.startsWith(QLatin1String("KEYWORD:"))) {
            // "KEYWORD: google " gives "google": the 8-character prefix is case-sensitive, and an
            // empty word is dropped. Without the keywords flag, such a text falls through to the
            // domain branch.
            const QString word = raw.mid(8).trimmed();
            if (!word.isEmpty())
                out.keywords.append(word);
        } else {
            // Everything that is neither a range, a bare address nor a keyword is tried as a
            // domain.
            addDomain(out.domains, raw);
        }
    }
    return out;
}

QStringList domainsOf(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts) {
        if (!t.trimmed().isEmpty())
            addDomain(out, t);
    }
    return out;
}

void addRule(Json &rules, const char *key, const QStringList &values, const char *outbound)
{
    // An empty list adds no rule, so a rule kind with no values leaves no entry in the route list.
    if (values.isEmpty())
        return;
    Json r = Json::object();
    r[key] = stringArray(values);
    r["outbound"] = outbound;
    rules.push_back(std::move(r));
}

// A service address as a suffix value: the host of "host:port" or of a URL.
std::optional<QString> serviceHost(const QString &text)
{
    QString t = text.trimmed();
    // For a URL only the host is kept, so the scheme, port and path are gone before the port check
    // below.
    if (t.contains(QLatin1String("://")))
        t = QUrl(t).host();
    const qsizetype colon = t.lastIndexOf(u':');
    // The port is cut only when there is exactly one colon and a number follows it:
    // "api.example.com:443" becomes "api.example.com". An IPv6 text with several colons is left
    // whole.
    if (colon > 0 && t.indexOf(u':') == colon) {
        bool ok = false;
        t.mid(colon + 1).toUInt(&ok);
        if (ok)
            t = t.left(colon);
    }
    return RuleText::domain(t);
}

QStringList serviceDomainList(const QStringList &serviceDomains)
{
    QStringList out;
    // seen keeps each domain once, in first-seen order: the built-in domains first, then the
    // request's.
    QSet<QString> seen;
    auto add = [&](const QString &d) {
        if (!seen.contains(d)) {
            seen.insert(d);
            out.append(d);
        }
    };
    for (const QString &d : SingboxConfig::builtinServiceDomains())
        add(d);
    for (const QString &d : serviceDomains) {
        if (d.trimmed().isEmpty())
            continue;
        if (const auto h = serviceHost(d))
            add(*h);
        else
            logSkipped(d);
    }
    return out;
}

Json buildDns(ProxyMode mode, const QStringList &serviceDomains)
{
    Json dns = Json::object();
    // Two resolvers: ali, queried directly, and cloudflare, queried through the proxy outbound.
    dns["servers"] = Json::array({
        Json{{"type", "udp"}, {"tag", "ali"}, {"server", "223.5.5.5"}, {"server_port", 53}},
        Json{{"type", "udp"}, {"tag", "cloudflare"}, {"server", "1.1.1.1"}, {"server_port", 53}, {"detour", "proxy"}},
    });
    Json rules = Json::array();
    const QStringList services = serviceDomainList(serviceDomains);
    // Service domains resolve through ali ahead of every other DNS rule.
    if (!services.isEmpty())
        rules.push_back(Json{{"domain_suffix", stringArray(services)}, {"server", "ali"}});
    // Only rules mode consults the geo rule sets; in other modes names reach the .cn rule and then
    // final, both ali.
    if (mode == ProxyMode::rules) {
        rules.push_back(Json{{"rule_set", "geosite-cn"}, {"server", "ali"}});
        rules.push_back(Json{{"rule_set", "geosite-geolocation-!cn"}, {"server", "cloudflare"}});
    }
    rules.push_back(Json{{"domain_suffix", Json::array({"cn"})}, {"server", "ali"}});
    dns["rules"] = std::move(rules);
    dns["final"] = "ali";
    dns["strategy"] = "prefer_ipv4";
    return dns;
}

Json buildInbounds(bool lanProxy, bool tunMode)
{
    Json mixed = Json::object();
    mixed["type"] = "mixed";
    mixed["tag"] = "mixed-in";
    // LAN sharing only changes the listen address; the port is the same in both cases.
    mixed["listen"] = lanProxy ? SingboxCore::mixedListenLan : SingboxCore::mixedListenLocal;
    mixed["listen_port"] = SingboxCore::mixedPort;
    Json inbounds = Json::array();
    // When tun mode is on, the tun inbound comes before the mixed inbound in the list.
    if (tunMode) {
        Json tun = Json::object();
        tun["type"] = "tun";
        tun["tag"] = "tun-in";
        tun["address"] = Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"});
        tun["mtu"] = 9000;
        tun["stack"] = "system";
        tun["auto_route"] = true;
        tun["strict_route"] = true;
        inbounds.push_back(std::move(tun));
    }
    inbounds.push_back(std::move(mixed));
    return inbounds;
}

Json buildRuleSets(const RuleSetPaths &paths)
{
    Json sets = Json::array();
    for (const QString &tag : RuleSetService::tags()) {
        Json e = Json::object();
        // A tag with a local file uses that file. Any other tag, including every tag when paths
        // holds none, becomes a remote set fetched through proxy. geosite-geolocation-!cn is
        // refreshed every 168h and the others every 2160h.
        if (paths && paths->contains(tag)) {
            e["type"] = "local";
            e["tag"] = s8(tag);
            e["format"] = "binary";
            e["path"] = s8(paths->value(tag));
        } else {
            e["type"] = "remote";
            e["tag"] = s8(tag);
            e["format"] = "binary";
            e["url"] = s8(RuleSetService::remoteUrl(tag));
            e["download_detour"] = "proxy";
            e["update_interval"] = tag == QLatin1String("geosite-geolocation-!cn") ? "168h" : "2160h";
        }
        sets.push_back(std::move(e));
    }
    return sets;
}

Json buildRoute(const ConnectRequest &s)
{
    const bool rules = s.proxyMode == ProxyMode::rules;
    Json list = Json::array();
    // The core takes the first matching rule, so the order matters. Sniffing comes first so later
    // domain rules see sniffed domains. Then DNS is hijacked, private and shared address ranges go
    // direct, and app routes, module rules, custom proxy rules and custom direct rules follow.
    list.push_back(Json{{"action", "sniff"}});
    list.push_back(Json{{"protocol", "dns"}, {"action", "hijack-dns"}});
    list.push_back(Json{
        {"ip_cidr", Json::array({"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10"})},
        {"outbound", "direct"}});
    addRule(list, "domain_suffix", domainsOf(s.appProxyDomains()), "proxy");
    addRule(list, "domain_suffix", domainsOf(s.appDirectDomains()), "direct");
    for (const ModuleRule &m : s.moduleRules) {
        // A module rule that yields no core rule is skipped.
        if (auto r = m.toSingboxRule())
            list.push_back(std::move(*r));
    }
    // The user's own proxy rules hold in every mode, ranges as well as domains.
    const SplitRules customProxy = splitRules(s.customProxyRules, false);
    addRule(list, "domain_suffix", customProxy.domains, "proxy");
    addRule(list, "ip_cidr", customProxy.ranges, "proxy");

    const SplitRules customDirect = splitRules(s.customDirectRules, false);
    if (rules) {
        // In rules mode the cn suffix joins the custom direct domains in one rule, so this rule
        // exists even with no custom domains; custom ["a.com"] gives ["cn","a.com"].
        addRule(list, "domain_suffix", QStringList{QStringLiteral("cn")} + customDirect.domains, "direct");
        addRule(list, "ip_cidr", customDirect.ranges, "direct");
        list.push_back(Json{{"rule_set", "geosite-cn"}, {"outbound", "direct"}});
        list.push_back(Json{{"rule_set", "geoip-cn"}, {"outbound", "direct"}});
        const SplitRules subDirect = splitRules(s.subscriptionDirectRules, false);
        addRule(list, "domain_suffix", subDirect.domains, "direct");
        addRule(list, "ip_cidr", subDirect.ranges, "direct");
        // Only subscription proxy rules may carry KEYWORD: texts; elsewhere they are tried as
        // domains.
        const SplitRules subProxy = splitRules(s.subscriptionProxyRules, true);
        addRule(list, "domain_suffix", subProxy.domains, "proxy");
        addRule(list, "domain_keyword", subProxy.keywords, "proxy");
        addRule(list, "ip_cidr", subProxy.ranges, "proxy");
        // The foreign geosite set comes last, so every earlier direct or proxy rule takes
        // precedence over it.
        list.push_back(Json{{"rule_set", "geosite-geolocation-!cn"}, {"outbound", "proxy"}});
    } else {
        addRule(list, "domain_suffix", customDirect.domains, "direct");
        addRule(list, "ip_cidr", customDirect.ranges, "direct");
    }

    // No "domain_strategy" here: no sing-box release has that route key, and
    // dns.strategy already prefers IPv4.
    Json route = Json::object();
    route["default_domain_resolver"] = "ali";
    if (rules)
        route["rule_set"] = buildRuleSets(s.ruleSetPaths);
    route["rules"] = std::move(list);
    // Whatever no rule matched goes to proxy or direct as the request decides.
    route["final"] = s.unmatchedToProxy() ? "proxy" : "direct";
    if (s.tunMode)
        route["auto_detect_interface"] = true;
    return route;
}

Json document(Json outbounds, const ConnectRequest &s)
{
    Json doc = Json::object();
    doc["log"] = Json{{"level", "info"}, {"timestamp", true}};
    doc["dns"] = buildDns(s.proxyMode, s.serviceDomains);
    doc["inbounds"] = buildInbounds(s.lanProxy, s.tunMode);
    doc["outbounds"] = std::move(outbounds);
    doc["route"] = buildRoute(s);
    // The controller address comes from SingboxCore, so the running core can be reached on it.
    doc["experimental"] = Json{{"clash_api", Json{{"external_controller", s8(SingboxCore::controllerAddress())}}}};
    return doc;
}

// No "block" outbound: rejections are rule actions, and the core dropped the
// special outbounds.
void appendDirect(Json &outbounds) { outbounds.push_back(Json{{"type", "direct"}, {"tag", "direct"}}); }

QString dump(const Json &doc)
{
    return QString::fromStdString(doc.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace

const QStringList &SingboxConfig::builtinServiceDomains()
{
    // Built once, on the first call, from the compiled build settings; a text that gives no host
    // is dropped, and each host is kept once.
    static const QStringList domains = [] {
        const BuildSettings &b = BuildSettings::compiled();
        QStringList out;
        auto add = [&](const QString &text) {
            const auto h = serviceHost(text);
            if (h && !out.contains(*h))
                out.append(*h);
        };
        add(b.apiDomain);
        add(b.subscribeDomain);
        add(b.middlewareDomain);
        // Mirror URLs that are invalid or have no host add nothing.
        for (const QString &url : b.configMirrors) {
            const QUrl u(url);
            if (u.isValid() && !u.host().isEmpty())
                add(u.host());
        }
        return out;
    }();
    return domains;
}

Json SingboxConfig::buildDocument(const Server &server, const ConnectRequest &request)
{
    Json outbounds = Json::array();
    outbounds.push_back(buildOutbound(server, request.userUuid));
    appendDirect(outbounds);
    return document(std::move(outbounds), request);
}

Json SingboxConfig::buildAutoSelectDocument(const QList<Server> &candidates, const ConnectRequest &request)
{
    Json nodes = Json::array();
    Json tags = Json::array();
    std::optional<SingboxConfigError> firstError;
    // Candidates past SingboxCore::maxCandidates are never built, even when earlier ones are left
    // out.
    for (int i = 0; i < candidates.size() && i < SingboxCore::maxCandidates; ++i) {
        const QString tag = SingboxCore::candidateTag(i);
        try {
            // Each node's tag is replaced by its candidate tag, so the group below can list it.
            Json o = buildOutbound(candidates.at(i), request.userUuid);
            o["tag"] = s8(tag);
            nodes.push_back(std::move(o));
            tags.push_back(s8(tag));
        } catch (const SingboxConfigError &e) {
            // One node the core cannot run must not take the others down.
            qCDebug(lcTunnel).noquote() << "[tunnel] candidate" << tag << "left out:" << e.message();
            if (!firstError)
                firstError = e;
        }
    }
    // With no usable node, the first node's error is raised; the empty-list error comes only when
    // there were no candidates to try.
    if (tags.empty()) {
        if (firstError)
            throw *firstError;
        throw SingboxConfigError(QStringLiteral("节点列表为空"));
    }
    Json outbounds = Json::array();
    Json group = Json::object();
    // The group takes the tag proxy, so every DNS detour, rule-set download and route rule
    // pointing at proxy goes through whichever node the urltest picks.
    group["type"] = "urltest";
    group["tag"] = "proxy";
    group["outbounds"] = std::move(tags);
    group["url"] = s8(BuildSettings::compiled().connectivityCheckUrl);
    group["interval"] = "3m";
    group["tolerance"] = 50;
    // Order of outbounds: the group, then the nodes in candidate order, then direct.
    outbounds.push_back(std::move(group));
    for (Json &n : nodes)
        outbounds.push_back(std::move(n));
    appendDirect(outbounds);
    return document(std::move(outbounds), request);
}

QString SingboxConfig::build(const Server &server, const ConnectRequest &request)
{
    return dump(buildDocument(server, request));
}

QString SingboxConfig::buildAutoSelect(const QList<Server> &candidates, const ConnectRequest &request)
{
    return dump(buildAutoSelectDocument(candidates, request));
}

bool SingboxConfig::writeConfigFile(const QString &path, const QString &text, QString *errorString)
{
    // Owner-only from its first byte, replaced as a whole (PrivateFile); into
    // a folder that exists, never one made here.
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is checked first, so a missing folder is reported as such rather than as a failed
    // write; errorString may be null.
    if (!QFileInfo(folder).isDir()) {
        if (errorString)
            *errorString = QStringLiteral("no such folder: %1").arg(folder);
        return false;
    }
    try {
        PrivateFile::write(path, text.toUtf8());
    } catch (const PrivateFileError &e) {
        // The write error's text is passed on, and false tells the caller nothing was written.
        if (errorString)
            *errorString = QString::fromStdString(e.what());
        return false;
    }
    return true;
}
