#pragma once

#include "platform/json/json.h"

#include <QList>
#include <QString>

struct CommunityLink {
    QString title;
    QString subtitle;
    QString url;
    QString icon = QStringLiteral("link"); // a built-in icon name or an image URL

    static CommunityLink fromJson(const Json &entry);
};

// The panel's public configuration; the client keeps its community links.
struct GuestConfig {
    QList<CommunityLink> community;

    // The body of /getconfig. An icon that is a path on the panel becomes a
    // URL on `baseUrl`.
    static GuestConfig fromReply(const Json &reply, const QString &baseUrl);
};
