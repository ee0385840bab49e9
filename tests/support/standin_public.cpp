#include "support/standin_public.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Takes only the decoded path, so scheme, host and port in the settings URLs do not affect
// matching; an empty URL gives an empty path.
QString pathOf(const QString &url) { return QUrl(url).path(QUrl::FullyDecoded); }

// With a trailing slash, a mirror "/m" becomes "/m/" and does not claim "/mx/...".
QString withSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path.append(u'/');
    return path;
}

QString repoFor(const QString &tag)
{
    // Tags starting with "geoip-" belong to sing-geoip; every other tag belongs to sing-geosite.
    return tag.startsWith(QLatin1String("geoip-")) ? QStringLiteral("sing-geoip") : QStringLiteral("sing-geosite");
}

// A shipped file as the mirrors serve it (a newer release of it).
std::optional<StandinReply> asset(const QString &name, const QByteArray &contentType)
{
    // Only plain file names: the name comes from the request path.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.'))
        return std::nullopt;
    // Reads from the Qt resource tree; a name with no shipped file gives nullopt.
    QFile file(QStringLiteral(":/assets/rule_sets/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return StandinReply::bytes(StandinPublicRoutes::mirrorRelease(file.readAll()), contentType);
}

StandinReply notFound() { return StandinReply::bytes("not found\n", "text/plain", 404); }

} // namespace

StandinPublicRoutes::StandinPublicRoutes(const BuildSettings &settings)
    : m_ipEchoPath(pathOf(settings.ipEchoUrl)), m_pacPath(pathOf(settings.pacListUrl)),
      m_chat(withSlash(pathOf(settings.chatHost)))
{
    for (const QString &mirror : settings.ruleSetMirrors)
        m_mirrorPaths.append(withSlash(pathOf(mirror)));
    // Set only when the PAC path lies under mirror 0. For example, mirror "/cdn/" with PAC
    // "/cdn/lists/proxy.txt" gives "lists/proxy.txt", which every mirror then serves.
    if (!m_mirrorPaths.isEmpty() && m_pacPath.startsWith(m_mirrorPaths.first()))
        m_pacRelative = m_pacPath.mid(m_mirrorPaths.first().size());
}

std::optional<StandinReply> StandinPublicRoutes::route(const StandinRequest &request)
{
    const QString &path = request.path;
    // An empty path means the setting was empty, so that route stays off rather than matching an
    // empty request path.
    if (!m_ipEchoPath.isEmpty() && path == m_ipEchoPath) {
        // Every caller is on this machine (the server listens on loopback only).
        if (request.queryValue(QStringLiteral("format")) == QLatin1String("json"))
            return StandinReply::json(R"({"ip":"127.0.0.1"})");
        return StandinReply::bytes("127.0.0.1", "text/plain");
    }
    if (!m_pacPath.isEmpty() && path == m_pacPath) {
        if (auto reply = asset(QStringLiteral("proxy.txt"), "text/plain; charset=utf-8"))
            return reply;
        return notFound();
    }
    for (int i = 0; i < m_mirrorPaths.size(); ++i) {
        const QString &base = m_mirrorPaths.at(i);
        // A mirror at "/" would swallow every path, including the chat, so it is skipped.
        if (base == QLatin1String("/") || !path.startsWith(base))
            continue;
        const QString rest = path.mid(base.size());
        // If the PAC asset cannot be read, this falls through to the rule-set check and then to
        // the 404 below.
        if (!m_pacRelative.isEmpty() && rest == m_pacRelative) {
            if (auto reply = asset(QStringLiteral("proxy.txt"), "text/plain; charset=utf-8"))
                return reply;
        }
        if (auto reply = ruleSet(i, rest))
            return reply;
        // Once a path is under a mirror, an unknown file gets a 404 here; later mirrors and the
        // chat are not tried.
        return notFound();
    }
    return m_chat.route(request);
}

std::optional<StandinReply> StandinPublicRoutes::ruleSet(int mirror, const QString &rest) const
{
    // The CDN edges serve "gh/<owner>/<repo>@<branch>/<file>", the raw-file
    // host "<owner>/<repo>/<branch>/<file>"; each mirror answers its own form.
    static const QRegularExpression cdnForm(QStringLiteral("^gh/SagerNet/([^/@]+)@rule-set/([^/]+\\.srs)$"));
    static const QRegularExpression rawForm(QStringLiteral("^SagerNet/([^/@]+)/rule-set/([^/]+\\.srs)$"));
    // Mirrors 0 and 1 take the CDN form and all later ones take the raw form, so the same file
    // name under the wrong form is unmatched.
    const auto match = (mirror < 2 ? cdnForm : rawForm).match(rest);
    if (!match.hasMatch())
        return std::nullopt;
    const QString file = match.captured(2);
    // The repository in the path must match the tag. For example, geoip-cn.srs is served only from
    // sing-geoip, and the same file under sing-geosite falls through to 404.
    if (match.captured(1) != repoFor(file))
        return std::nullopt;
    return asset(file, "application/octet-stream");
}

// Appended to the shipped bytes by mirrorRelease(); tests look for it to tell a downloaded file
// from the bundled one.
QByteArray StandinPublicRoutes::mirrorReleaseMark() { return QByteArrayLiteral("\n# stand-in mirror release\n"); }
