#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "platform/json/json.h"

// One proxy node of the subscription. Built once from a string-keyed map (the
// internal map the Clash import writes, the same map read back from the servers
// cache, or the panel's own node JSON with nested TLS and transport settings)
// and never changed. The map itself is kept: the configuration builder reads
// protocol details from it that have no field here.
struct Server {
    qint64 id = 0;
    QString name;
    QString type; // lower case
    QString host;
    int port = 0;
    QString rate = QStringLiteral("1.0");
    std::optional<QString> uuid;
    std::optional<qint64> alterId;
    std::optional<QString> cipher;
    std::optional<QString> network;
    std::optional<QString> path;
    std::optional<QString> host2; // transport Host header
    std::optional<QString> tls;   // "tls", "reality", "none" or none
    std::optional<QString> sni;
    std::optional<QString> fingerprint;
    std::optional<QString> realityPublicKey;
    std::optional<QString> realityShortId;
    std::optional<QString> flow;
    std::optional<QString> password;

    // Never fails on a map decoded from JSON; a non-object gives an all-default record.
    static Server fromJson(const Json &map);

    bool isReality() const { return tls && *tls == QLatin1String("reality"); }
    // The very map the record was built from (shared, never changed).
    const Json &raw() const;

private:
    std::shared_ptr<const Json> m_raw;
};

// The servers of one subscription fetch, in the order of the subscription's
// proxies with skipped entries left out.
struct ServerListResult {
    QList<Server> servers;
};
