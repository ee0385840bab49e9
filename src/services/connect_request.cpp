/*
 * Splits the domains of the enabled app routes into a direct list and a proxied list, keeping
 * route order; both members share one filter.
 */
#include "services/connect_request.h"

namespace {

QStringList routeDomains(const QList<AppRoute> &routes, bool direct)
{
    QStringList domains;
    for (const AppRoute &route : routes) {
        // One loop serves both sides: a route whose action is not exactly "direct" (case counts)
        // is placed in the proxied list.
        if (route.enabled && (route.action == QLatin1String("direct")) == direct)
            domains << route.domains;
    }
    return domains;
}

} // namespace

QStringList ConnectRequest::appDirectDomains() const { return routeDomains(appRoutes, true); }
QStringList ConnectRequest::appProxyDomains() const { return routeDomains(appRoutes, false); }
