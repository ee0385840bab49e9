#pragma once

#include <QHostAddress>
#include <QString>

#include <nlohmann/json.hpp>

// The route's "reject" rules as the core reads them, for the connections of
// the mixed inbound: default rules (inbound, source_ip_cidr, ip_cidr,
// domain, domain_suffix; the destination items of one rule are any-of, the
// groups all-of; invert) and logical ones ("and"/"or" over their rules;
// invert). A rule holding any other condition is taken as not matching, as
// is an address range against a destination given as a domain (the core
// resolves none before routing).
class RouteRules {
public:
    explicit RouteRules(nlohmann::ordered_json route) : m_route(std::move(route)) {}
    bool rejects(const QString &inbound, const QHostAddress &source, const QString &host) const;

private:
    nlohmann::ordered_json m_route;
};
