#pragma once

#include "config/build_settings.h"
#include "support/standin_chat.h"
#include "support/standin_http_server.h"

#include <QString>
#include <QStringList>

#include <optional>

// The public addresses the client reaches besides the service itself, as the
// demo serves them on loopback (plain HTTP, beside the connectivity check):
// the IP echo, the rule-set mirrors with the built-in rule sets and PAC list,
// and a placeholder for the customer-chat embed page. Paths come from the
// settings' URLs, so one instance answers exactly what the client asks for:
//   <ip echo path>            "{"ip":"127.0.0.1"}" with ?format=json, else the bare address
//   <mirror i>gh/SagerNet/<repo>@rule-set/<tag>.srs   mirrors 0 and 1 (CDN form)
//   (mirror files are mirrorRelease() of the shipped ones)
//   <mirror i>SagerNet/<repo>/rule-set/<tag>.srs      mirror 2 and later (raw form)
//   <mirror i><PAC path>      the PAC proxy list (relative to mirror 0 in the settings)
//   <chat path>...            the customer-chat stand-in (see StandinChat)
// A path under a mirror or the chat path that names nothing is 404; other
// paths are not routed here.
class StandinPublicRoutes {
public:
    explicit StandinPublicRoutes(const BuildSettings &settings);

    std::optional<StandinReply> route(const StandinRequest &request);

    // URL paths (with leading "/") the settings point at.
    const QStringList &mirrorPaths() const { return m_mirrorPaths; }
    QString ipEchoPath() const { return m_ipEchoPath; }

    StandinChat &chat() { return m_chat; }

    // The mirrors serve a newer release of the rule sets and the PAC list
    // than the copies shipped with the client: the shipped file followed by
    // this mark, so a test can tell a downloaded file from the start-up copy.
    static QByteArray mirrorReleaseMark();
    static QByteArray mirrorRelease(const QByteArray &shipped) { return shipped + mirrorReleaseMark(); }

private:
    std::optional<StandinReply> ruleSet(int mirror, const QString &rest) const;

    QString m_ipEchoPath;
    QStringList m_mirrorPaths; // each ending in "/"
    QString m_pacRelative;     // PAC list path under a mirror, "" when not under mirror 0
    QString m_pacPath;         // the PAC URL's own path
    StandinChat m_chat;
};
