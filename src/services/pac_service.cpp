/*
 * Turns rule lists into the PAC script. Proxy entries come from the built-in domains, an optional
 * rule-provider file, the subscription and the custom rules; direct entries come from the custom
 * rules. generatePac validates each entry through RuleText and deduplicates in first-seen order
 * with the built-ins leading. It writes two JavaScript object literals and a FindProxyForURL that
 * walks the host and its parents. File parsing goes through visitProxyList, which decodes UTF-8
 * and yields one normalised domain per quoted list line; parseProxyList collects them and
 * parseProxyTxtSync adds the file handling.
 */
#include "services/pac_service.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include "models/sg_module.h"
#include "platform/logging/log_categories.h"
#include "services/singbox_core.h"

namespace {

// Popular foreign services (search and video, social networks and messaging,
// encyclopedias, streaming, developer platforms, collaboration tools, AI
// assistants, news and online courses), always first in the proxy set.
const char *const kBuiltinProxyDomains[] = {
    "google.com",
    "googleapis.com",
    "googleusercontent.com",
    "gstatic.com",
    "ggpht.com",
    "youtube.com",
    "googlevideo.com",
    "ytimg.com",
    "youtu.be",
    "duckduckgo.com",
    "vimeo.com",
    "dailymotion.com",
    "facebook.com",
    "fbcdn.net",
    "instagram.com",
    "cdninstagram.com",
    "twitter.com",
    "x.com",
    "twimg.com",
    "t.co",
    "whatsapp.com",
    "whatsapp.net",
    "telegram.org",
    "t.me",
    "discord.com",
    "discord.gg",
    "discordapp.com",
    "discordapp.net",
    "reddit.com",
    "redd.it",
    "redditmedia.com",
    "linkedin.com",
    "pinterest.com",
    "tumblr.com",
    "signal.org",
    "line.me",
    "threads.net",
    "quora.com",
    "medium.com",
    "wikipedia.org",
    "wikimedia.org",
    "wiktionary.org",
    "netflix.com",
    "nflxvideo.net",
    "spotify.com",
    "twitch.tv",
    "hulu.com",
    "disneyplus.com",
    "primevideo.com",
    "soundcloud.com",
    "github.com",
    "githubusercontent.com",
    "githubassets.com",
    "gitlab.com",
    "stackoverflow.com",
    "docker.com",
    "docker.io",
    "npmjs.com",
    "slack.com",
    "notion.so",
    "zoom.us",
    "dropbox.com",
    "figma.com",
    "openai.com",
    "chatgpt.com",
    "oaistatic.com",
    "anthropic.com",
    "claude.ai",
    "perplexity.ai",
    "poe.com",
    "nytimes.com",
    "bbc.com",
    "reuters.com",
    "bloomberg.com",
    "wsj.com",
    "coursera.org",
    "udemy.com",
    "khanacademy.org",
};

// Keeps the first occurrence of each value in insertion order, so entries that repeat a built-in
// or an earlier list entry are dropped.
struct OrderedSet {
    QStringList items;
    QSet<QString> seen;
    void add(const QString &v)
    {
        if (!seen.contains(v)) {
            seen.insert(v);
            items.append(v);
        }
    }
};

// Entries reach the script only as validated lower-case ASCII host names, so
// no list, subscription or rule can put code into it.
void addEntry(OrderedSet &set, const QString &raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return;
    // Whatever RuleText::domain accepts is stored in the form it returns, which makes the lookup
    // in the script match lower-case host names.
    if (const auto d = RuleText::domain(t)) {
        set.add(*d);
        return;
    }
    // An address or address range never matches a host name (the script
    // sends addresses direct before any lookup); it is simply not written.
    if (!RuleText::isAddressRange(t) && !RuleText::hostRange(t))
        qCDebug(lcPac) << "[pac] entry skipped, not a host name:" << t.left(80);
}

// Writes each entry as `  "name":1` with ",\n" between entries and no trailing comma; an empty
// list writes nothing, which leaves an empty object literal.
void appendEntries(QString &out, const QStringList &entries)
{
    bool first = true;
    for (const QString &e : entries) {
        if (!first)
            out += QLatin1String(",\n");
        first = false;
        out += QLatin1String("  \"");
        out += e;
        out += QLatin1String("\":1");
    }
}

} // namespace

const QStringList &PacService::builtinProxyDomains()
{
    // Built once on first use from the C array, keeping its order.
    static const QStringList list = [] {
        QStringList l;
        for (const char *d : kBuiltinProxyDomains)
            l.append(QLatin1String(d));
        return l;
    }();
    return list;
}

QStringList PacService::parseProxyTxtSync(const QString &filePath)
{
    QFile f(filePath);
    // A missing file returns empty without a log line; an unopenable file or invalid UTF-8 is
    // logged and also returns empty.
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        qCDebug(lcPac).noquote() << "[pac] parseProxyTxt error:" << f.errorString();
        return {};
    }
    const std::optional<QStringList> domains = parseProxyList(f.readAll());
    if (!domains) {
        qCDebug(lcPac).noquote() << "[pac] parseProxyTxt error: invalid UTF-8 in" << filePath;
        return {};
    }
    qCDebug(lcPac).noquote()
        << QStringLiteral("[pac] parseProxyTxt: %1 domains from %2").arg(domains->size()).arg(filePath);
    return *domains;
}

std::optional<QStringList> PacService::parseProxyList(const QByteArray &bytes)
{
    QStringList domains;
    if (!visitProxyList(bytes, [&domains](const QString &domain) {
            domains.append(domain);
            return true;
        }))
        return std::nullopt;
    return domains;
}

bool PacService::visitProxyList(const QByteArray &bytes, const std::function<bool(const QString &)> &visit)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;

    // Lines split on '\n' and then trimmed, so CRLF files parse the same as LF files.
    for (QStringView rawLine : QStringView(text).split(u'\n')) {
        const QStringView line = rawLine.trimmed();
        // Four characters is the shortest quoted line, "- ''", whose empty value is skipped below.
        if (line.size() < 4)
            continue;
        const bool single = line.startsWith(QLatin1String("- '")) && line.endsWith(u'\'');
        const bool dbl = line.startsWith(QLatin1String("- \"")) && line.endsWith(u'"');
        if (!single && !dbl)
            continue;
        // mid(3, size - 4) drops the three-character prefix and the closing quote: "-
        // '+.Example.com'" becomes "+.example.com", then "example.com" once "+." is removed.
        QString value = line.mid(3, line.size() - 4).trimmed().toString().toLower();
        if (value.startsWith(QLatin1String("+.")))
            value.remove(0, 2);
        // Values without a dot, such as a bare "localhost", are not yielded.
        if (value.isEmpty() || !value.contains(u'.'))
            continue;
        // A false return stops the walk early, yet the call still returns true because the bytes
        // decoded.
        if (!visit(value))
            break;
    }
    return true;
}

QCoro::Task<QStringList> PacService::parseProxyTxt(QString filePath) { co_return parseProxyTxtSync(filePath); }

QCoro::Task<QString> PacService::buildPacContent(QStringList customDirectRules, QStringList customProxyRules,
                                                 std::optional<QString> filePath, QStringList subscriptionProxyRules)
{
    QStringList fileDomains;
    if (filePath)
        fileDomains = co_await parseProxyTxt(*filePath);

    QStringList subDomains;
    for (const QString &r : subscriptionProxyRules) {
        // Subscription rules containing a slash, or starting with "KEYWORD:", are not host names
        // and are left out; a leading dot is stripped, so ".example.com" becomes "example.com".
        if (r.isEmpty() || r.contains(u'/') || r.startsWith(QLatin1String("KEYWORD:")))
            continue;
        subDomains.append(r.startsWith(u'.') ? r.mid(1) : r);
    }

    const qsizetype builtin = builtinProxyDomains().size();
    // The counts are taken before deduplication and validation, so the total can exceed the number
    // of names written.
    qCDebug(lcPac).noquote() << QStringLiteral(
                                    "[pac] PAC built: %1 proxy domains (builtin:%2 + file:%3 + sub:%4 + custom:%5)")
                                    .arg(builtin + fileDomains.size() + subDomains.size() + customProxyRules.size())
                                    .arg(builtin)
                                    .arg(fileDomains.size())
                                    .arg(subDomains.size())
                                    .arg(customProxyRules.size());

    // File domains go first, then subscription domains, then custom rules; deduplication keeps the
    // earliest occurrence, so this order decides which duplicate stays.
    QStringList proxy = fileDomains;
    proxy += subDomains;
    proxy += customProxyRules;
    co_return generatePac(customDirectRules, proxy);
}

QString PacService::generatePac(const QStringList &directEntries, const QStringList &proxyEntries)
{
    OrderedSet p;
    for (const QString &d : builtinProxyDomains())
        p.add(d);
    for (const QString &e : proxyEntries)
        addEntry(p, e);
    OrderedSet d;
    for (const QString &e : directEntries)
        addEntry(d, e);

    QString out;
    // The reservation is only a size guess of about 24 characters per entry.
    out.reserve(64 + (p.items.size() + d.items.size()) * 24);
    out += QLatin1String("var P = {\n");
    appendEntries(out, p.items);
    out += QLatin1String("\n};");
    // The direct object and its check are written only when there are direct entries, so the
    // script never refers to an undefined D.
    if (!d.items.isEmpty()) {
        out += QLatin1String("\nvar D = {\n");
        appendEntries(out, d.items);
        out += QLatin1String("\n};");
    }
    // The script sends plain names, localhost and literal IPv4 or IPv6 addresses direct without a
    // list lookup. It then tries the host and up to four parents, one per loop turn.
    out += QLatin1String("\n\nfunction FindProxyForURL(url, host) {\n"
                         "  if (isPlainHostName(host) || host === \"localhost\") return \"DIRECT\";\n"
                         "  if (/^[0-9.]+$/.test(host)) return \"DIRECT\";\n"
                         "  if (/^[0-9a-fA-F:]+$/.test(host)) return \"DIRECT\";\n"
                         "  var h = host;\n"
                         "  for (var i = 0; i < 5; i++) {\n"
                         "    ");
    // Direct is tested before proxy at each level, so the nearer entry wins: with D holding
    // example.com and P holding cdn.example.com, x.cdn.example.com is proxied at the second turn.
    if (!d.items.isEmpty())
        out += QLatin1String("if (D[h]) return \"DIRECT\";\n    ");
    // The "; DIRECT" fallback lets the browser go direct when the local proxy port does not
    // answer.
    out += QLatin1String("if (P[h]) return \"PROXY 127.0.0.1:");
    out += QString::number(SingboxCore::mixedPort);
    out += QLatin1String("; DIRECT\";\n"
                         "    var dot = h.indexOf(\".\");\n"
                         "    if (dot < 0) break;\n"
                         "    h = h.substring(dot + 1);\n"
                         "  }\n"
                         "  return \"DIRECT\";\n"
                         "}\n");
    return out;
}
