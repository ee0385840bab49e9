/*
 * Collects the distinct lower-case host names named by the build's domains, mirrors, check URLs
 * and chat host. The `add` helper gives a scheme-less entry an HTTPS scheme so that QUrl can find
 * its host.
 */
#include "config/build_settings.h"

#include <QUrl>

QStringList BuildSettings::namedHosts() const
{
    QStringList hosts;
    const auto add = [&hosts](const QString &address) {
        // A domain ("host:port") or a bare chat host stands for its HTTPS address.
        const QString text = address.trimmed();
        const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text);
        const QString host = url.host().toLower();
        // Port and path are dropped with the rest of the URL. An entry with no host, or one that
        // does not parse, adds nothing. A host already listed is skipped, so the first entry to
        // name it fixes its place in the list.
        if (url.isValid() && !host.isEmpty() && !hosts.contains(host))
            hosts.append(host);
    };
    for (const QString &domain : {apiDomain, subscribeDomain, middlewareDomain})
        add(domain);
    for (const QStringList *list : {&configMirrors, &ruleSetMirrors})
        for (const QString &url : *list)
            add(url);
    for (const QString &url : {connectivityCheckUrl, ipEchoUrl, pacListUrl, chatHost})
        add(url);
    return hosts;
}
