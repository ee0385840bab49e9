#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

#include "models/server.h"
#include "models/sg_module.h"
#include "platform/json/json.h"
#include "services/connect_request.h"
#include "services/proxy_mode.h"

// A configuration that cannot be built for the core (for example a node whose
// transport the core has no implementation of). what() is the UTF-8 Chinese
// text shown to the user.
class SingboxConfigError : public std::runtime_error {
public:
    explicit SingboxConfigError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Turns the settings of one connect into the sing-box configuration text
// (JSON indented by two spaces, keys in the order the core's documentation
// uses). Static operations only.
class SingboxConfig {
public:
    SingboxConfig() = delete;

    // Process-wide TLS fragmentation switches, read by every TLS block built
    // after they change. Start-up and the fragment settings set them.
    static inline bool recordFragment = true;
    static inline bool deepFragment = false;

    // One chosen server as the outbound "proxy", with the settings of the
    // connect: the enabled app routes split into direct and proxied domains,
    // unmatched traffic through the proxy as request.finalProxy() says.
    // Throws SingboxConfigError when the server cannot run on the core.
    static QString build(const Server &server, const ConnectRequest &request);

    // A url-test group "proxy" over the candidates (at most 8, best first),
    // candidate i tagged "node-<i>". Candidates the core cannot run are left
    // out (their tag is not reused, so tags keep matching the caller's map);
    // throws SingboxConfigError when none is left.
    static QString buildAutoSelect(const QList<Server> &candidates, const ConnectRequest &request);

    // The same documents as JSON values (build/buildAutoSelect dump these).
    static Json buildDocument(const Server &server, const ConnectRequest &request);
    static Json buildAutoSelectDocument(const QList<Server> &candidates, const ConnectRequest &request);

    // The transport of a server the core cannot run (for example "xhttp"), or
    // none when it can.
    static std::optional<QString> unsupportedTransport(const Server &server);
    // Why the core cannot run a server (the Chinese text a direct connect
    // fails with: no address or a port outside 1-65535, a transport, a value
    // the core does not take for uTLS fingerprint, shadowsocks method,
    // vmess security or vless flow, a shadowsocks plugin the outbound cannot carry, a
    // REALITY key or short id the core cannot decode, REALITY together with
    // ECH, an ECH config that is no Base64), or none. Automatic selection
    // leaves such servers out.
    static std::optional<QString> refusalOf(const Server &server);
    static bool isRunnable(const Server &server) { return !refusalOf(server); }

    // Writes the configuration text to path, replacing the file, readable and
    // writable by the current user only (it holds node credentials); on
    // Windows by an access list of its own, wherever the folder lies.
    // Returns false (with errorString set) when the file cannot be written.
    static bool writeConfigFile(const QString &path, const QString &text, QString *errorString = nullptr);

    // One server as a sing-box outbound tagged "proxy".
    static Json buildOutbound(const Server &server, const QString &userUuid);

    // The ordered built-in service domains (hosts of the build's own panel,
    // subscription, middleware and remote-configuration addresses).
    static const QStringList &builtinServiceDomains();
};
