/*
 * Reads the guest configuration reply, keeping only its community links. A relative icon path is
 * turned into an absolute address on `baseUrl`.
 */
#include "models/guest_config.h"

CommunityLink CommunityLink::fromJson(const Json &entry)
{
    if (!entry.is_object())
        throw JsonError("community link: expected an object");
    CommunityLink l;
    // The four fields go through JSON helpers; icon falls back to "link".
    l.title = jsonStringOr(entry, "title", QString());
    l.subtitle = jsonStringOr(entry, "subtitle", QString());
    l.url = jsonStringOr(entry, "url", QString());
    l.icon = jsonStringOr(entry, "icon", QStringLiteral("link"));
    return l;
}

GuestConfig GuestConfig::fromReply(const Json &reply, const QString &baseUrl)
{
    const Json &config = jsonObjectOr(reply, "config");
    // Read only to refuse a reply of the wrong shape.
    jsonBoolOr(config, "enable_email_verify", false);
    jsonStringOr(config, "name", QString());
    jsonStringOr(config, "baseUrl", QString());
    GuestConfig g;
    for (const Json &e : jsonArrayOr(config, "community")) {
        CommunityLink l = CommunityLink::fromJson(e);
        // A plain icon name such as "link" has no "/" and stays as it is, and text starting with
        // "http" is left alone. Example: "/img/a.png" or "img/a.png" with base B both become
        // "B/img/a.png".
        if (l.icon.contains(QLatin1Char('/')) && !l.icon.startsWith(QLatin1String("http"))) {
            // A path written with its own leading "/" must not give "//".
            const QString path = l.icon.startsWith(QLatin1Char('/')) ? l.icon.mid(1) : l.icon;
            l.icon = baseUrl + QLatin1Char('/') + path;
        }
        g.community << l;
    }
    return g;
}
