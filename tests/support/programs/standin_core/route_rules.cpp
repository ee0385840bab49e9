/*
 * Decides whether a connection on the mixed inbound is rejected by the route's rules, which are
 * held as ordered JSON. rejects walks the top-level rules in order and calls matches, which
 * recurses through logical rules. Default rules are checked with small helpers: texts reads a
 * string or a string list, inRanges tests CIDR ranges, and suffixMatches compares domain suffixes.
 */
#include "route_rules.h"

#include <QStringList>

using Json = nlohmann::ordered_json;

namespace {

struct Connection {
    QString inbound;
    QHostAddress source;
    QString host;
};

QStringList texts(const Json &rule, const char *key)
{
    QStringList out;
    // A missing key yields an empty list, and non-string array elements are skipped, so [1, "a"]
    // gives just "a".
    if (!rule.contains(key))
        return out;
    const Json &value = rule.at(key);
    if (value.is_string())
        out << QString::fromStdString(value.get<std::string>());
    else if (value.is_array())
        for (const Json &v : value)
            if (v.is_string())
                out << QString::fromStdString(v.get<std::string>());
    return out;
}

bool inRanges(const QHostAddress &address, const QStringList &ranges)
{
    if (address.isNull())
        return false;
    // A v4 address in v6 form (from a dual-stack socket) counts as v4.
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    const QHostAddress plain = ok ? QHostAddress(v4) : address;
    for (const QString &range : ranges)
        if (plain.isInSubnet(QHostAddress::parseSubnet(range)))
            return true;
    return false;
}

bool suffixMatches(const QString &host, const QString &suffix)
{
    // A leading dot is ignored: "b.com" matches "b.com" and "a.b.com" but not "ab.com", since a
    // longer host must have a dot before the suffix.
    const QString s = suffix.startsWith(QLatin1Char('.')) ? suffix.mid(1) : suffix;
    return host.compare(s, Qt::CaseInsensitive) == 0 || host.endsWith(QLatin1Char('.') + s, Qt::CaseInsensitive);
}

bool matches(const Json &rule, const Connection &c)
{
    bool result = false;
    if (rule.value("type", std::string()) == "logical") {
        // An "and" rule starts true; an "or" rule, or any other mode, starts false. So an empty
        // "and" matches and an empty "or" does not.
        const bool all = rule.value("mode", std::string()) == "and";
        result = all;
        for (const Json &sub : rule.value("rules", Json::array())) {
            const bool m = matches(sub, c);
            result = all ? (result && m) : (result || m);
        }
    } else {
        static const QStringList known{QStringLiteral("inbound"),       QStringLiteral("source_ip_cidr"),
                                       QStringLiteral("ip_cidr"),       QStringLiteral("domain"),
                                       QStringLiteral("domain_suffix"), QStringLiteral("invert"),
                                       QStringLiteral("action"),        QStringLiteral("outbound")};
        // A default rule with any key outside the known list returns false at once, before invert
        // is applied.
        for (auto it = rule.begin(); it != rule.end(); ++it)
            if (!known.contains(QString::fromStdString(it.key())))
                return false;
        result = true;
        if (rule.contains("inbound"))
            result = result && texts(rule, "inbound").contains(c.inbound);
        if (rule.contains("source_ip_cidr"))
            result = result && inRanges(c.source, texts(rule, "source_ip_cidr"));
        if (rule.contains("ip_cidr") || rule.contains("domain") || rule.contains("domain_suffix")) {
            const QHostAddress literal(c.host);
            bool destination = false;
            // An address literal is tested only against ip_cidr, and a name only against domain
            // and domain_suffix. So ip_cidr never matches a name, and domain items never match an
            // address.
            if (!literal.isNull())
                destination = inRanges(literal, texts(rule, "ip_cidr"));
            else {
                for (const QString &d : texts(rule, "domain"))
                    destination = destination || c.host.compare(d, Qt::CaseInsensitive) == 0;
                for (const QString &d : texts(rule, "domain_suffix"))
                    destination = destination || suffixMatches(c.host, d);
            }
            result = result && destination;
        }
    }
    return rule.value("invert", false) ? !result : result;
}

} // namespace

bool RouteRules::rejects(const QString &inbound, const QHostAddress &source, const QString &host) const
{
    const Connection c{inbound, source, host};
    // In order: the first matching rule that decides (a reject, or a route
    // to an outbound) wins; a sniff decides nothing.
    for (const Json &rule : m_route.value("rules", Json::array())) {
        // A rule without an action counts as a route when it names an outbound; any other action,
        // such as sniff, is skipped without being matched.
        const std::string action = rule.value("action", std::string(rule.contains("outbound") ? "route" : ""));
        if ((action != "reject" && action != "route") || !matches(rule, c))
            continue;
        return action == "reject";
    }
    // Returns false when no deciding rule matched, so the connection is allowed.
    return false;
}
