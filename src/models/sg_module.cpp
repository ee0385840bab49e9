/*
 * Checks rule texts and reads rule modules. RuleText validates domains, address ranges and bare
 * addresses, using the local character and number helpers plus Qt's address parser and IDNA
 * conversion. ModuleRule::fromJson and SgModule::fromJson read module JSON strictly and throw
 * JsonError on missing or mistyped required keys. toSingboxRule runs each value through RuleText
 * before writing it, and drops a rule whose action, type or value does not fit.
 */
#include "models/sg_module.h"

#include "platform/logging/log_categories.h"

#include <QHostAddress>
#include <QUrl>

namespace {

// Accepts only lower-case letters; callers lower-case first or treat upper case separately.
bool isHostChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}

bool isDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// A decimal number without sign, blanks or leading zeros, at most max.
bool parseBounded(QStringView s, int max, int *out = nullptr)
{
    // Allows at most three digits, so the bound never sees a large value. "0" passes, but "01",
    // "+1" and " 1" are refused.
    if (!isDigits(s) || s.size() > 3 || (s.size() > 1 && s.front() == u'0'))
        return false;
    const int n = s.toInt();
    if (n > max)
        return false;
    if (out)
        *out = n;
    return true;
}

bool isIpv4(QStringView s)
{
    int parts = 0;
    // Split keeps empty parts, so "1..2.3" or a trailing dot fails on the empty part, and "1.2.3"
    // fails the count.
    for (QStringView part : s.split(u'.')) {
        if (!parseBounded(part, 255))
            return false;
        ++parts;
    }
    return parts == 4;
}

QString text(const Json &map, const char *key, const char *what)
{
    const auto it = map.find(key);
    // Used for required keys: a missing key, null or a non-text all throw with the caller's `what`
    // as prefix.
    if (it == map.end() || !it->is_string())
        throw JsonError(std::string(what) + ": key '" + key + "' missing or not a text");
    return QString::fromStdString(it->get<std::string>());
}

const Json *present(const Json &map, const char *key)
{
    const auto it = map.find(key);
    // Null counts as missing for every optional reader below.
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> optionalText(const Json &map, const char *key)
{
    const Json *v = present(map, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw JsonError(std::string("module: key '") + key + "' is not a text");
    return QString::fromStdString(v->get<std::string>());
}

bool optionalBool(const Json &map, const char *key, bool fallback)
{
    const Json *v = present(map, key);
    if (!v)
        return fallback;
    // A text such as "true" is not accepted as a boolean and throws.
    if (!v->is_boolean())
        throw JsonError(std::string("module: key '") + key + "' is not a boolean");
    return v->get<bool>();
}

} // namespace

namespace {

// Labels of 1 to 63 host characters, at most 253 characters in all.
bool validAsciiName(QStringView name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    // label counts the characters since the last dot.
    qsizetype label = 0;
    for (QChar c : name) {
        if (c == u'.') {
            // An empty label, from a leading dot or "..", makes the name invalid.
            if (label == 0)
                return false;
            label = 0;
        } else if (isHostChar(c) && ++label <= 63) {
            continue;
        } else {
            return false;
        }
    }
    // A trailing dot leaves an empty last label and fails; domain() removes one trailing dot
    // before calling this.
    return label > 0;
}

} // namespace

std::optional<QString> RuleText::domain(const QString &input)
{
    QStringView t = QStringView(input).trimmed();
    if (t.startsWith(u'.'))
        t = t.mid(1);
    if (t.endsWith(u'.'))
        t.chop(1);
    // A loose cap on the raw text, which may still be non-ASCII. The 253-character limit is
    // checked on the converted name.
    if (t.isEmpty() || t.size() > 253 * 4)
        return std::nullopt;

    bool plain = true;
    bool upper = false;
    // plain stays true while the text has only ASCII letters, digits, '-', '_' and '.'.
    for (QChar c : t) {
        const ushort u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            upper = true;
        else if (!(isHostChar(c) || u == '.'))
            plain = false;
    }
    if (plain) {
        // The common case (list entries, typed rules): no copy unless needed.
        QString name = t.toString();
        if (upper)
            name = std::move(name).toLower();
        if (!validAsciiName(name))
            return std::nullopt;
        return name;
    }
    // International names go to the core and the PAC script in their ASCII
    // form; anything that has none is refused.
    for (QChar c : t) {
        // ASCII characters must still be host characters or dots, whatever their case. Non-ASCII
        // characters pass on to conversion unless they are blanks or control characters.
        if (c.unicode() < 0x80 && !(isHostChar(c.toLower()) || c == u'.'))
            return std::nullopt;
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    // An empty or overlong converted result fails the same label and length checks as a plain
    // name.
    const QString ace = QString::fromLatin1(QUrl::toAce(t.toString())).toLower();
    if (!validAsciiName(ace))
        return std::nullopt;
    return ace;
}

bool RuleText::isAddressRange(const QString &input)
{
    const QString t = input.trimmed();
    const qsizetype slash = t.indexOf(u'/');
    if (slash <= 0 || t.indexOf(u'/', slash + 1) >= 0)
        return false;
    const QStringView addr = QStringView(t).left(slash);
    const QStringView bits = QStringView(t).mid(slash + 1);
    // A colon marks IPv6. Otherwise the strict four-part IPv4 form is required.
    if (addr.contains(u':')) {
        if (addr.contains(u'%'))
            return false; // zones are not allowed in a prefix
        QHostAddress a;
        if (!a.setAddress(addr.toString()) || a.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        return parseBounded(bits, 128);
    }
    return isIpv4(addr) && parseBounded(bits, 32);
}

std::optional<QString> RuleText::hostRange(const QString &input)
{
    const QString t = input.trimmed();
    if (isIpv4(t))
        return t + QStringLiteral("/32");
    // Refuses non-IPv6 text, zones and prefixes before asking QHostAddress.
    if (!t.contains(u':') || t.contains(u'%') || t.contains(u'/'))
        return std::nullopt;
    QHostAddress a;
    if (!a.setAddress(t) || a.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return t.toLower() + QStringLiteral("/128");
}

bool RuleText::isCustomRule(const QString &text)
{
    // A '/' commits the text to being a range; it is never tried as a domain.
    if (text.contains(u'/'))
        return isAddressRange(text);
    // Bare addresses are tried first, then domains: "example.com" passes through domain().
    return hostRange(text).has_value() || domain(text).has_value();
}

ModuleRule ModuleRule::fromJson(const Json &map)
{
    if (!map.is_object())
        throw JsonError("module rule: not an object");
    ModuleRule r;
    // All three keys are required, and a missing one throws with the prefix "module rule".
    r.ruleType = text(map, "rule_type", "module rule");
    r.value = text(map, "value", "module rule");
    r.action = text(map, "action", "module rule");
    return r;
}

std::optional<Json> ModuleRule::toSingboxRule() const
{
    // Actions and types compare case-insensitively: "direct" is treated as DIRECT.
    const QString act = action.toUpper();
    // Rejections are a rule action: the core dropped its "block" outbound.
    const bool reject =
        act == QLatin1String("REJECT") || act == QLatin1String("REJECT-DROP") || act == QLatin1String("REJECT-TINYGIF");
    const char *outbound = nullptr;
    if (act == QLatin1String("DIRECT"))
        outbound = "direct";
    else if (act == QLatin1String("PROXY"))
        outbound = "proxy";
    else if (!reject)
        return std::nullopt;

    const QString type = ruleType.toUpper();
    const char *key = nullptr;
    QString written;
    if (type == QLatin1String("DOMAIN") || type == QLatin1String("DOMAIN-SUFFIX")) {
        // The value is normalised: ".Example.com" under DOMAIN-SUFFIX becomes "example.com".
        key = type == QLatin1String("DOMAIN") ? "domain" : "domain_suffix";
        const auto d = RuleText::domain(value);
        if (!d) {
            qCDebug(lcTunnel) << "[tunnel] module rule skipped, not a domain:" << value.left(80);
            return std::nullopt;
        }
        written = *d;
    } else if (type == QLatin1String("DOMAIN-KEYWORD")) {
        key = "domain_keyword";
        // A keyword is only trimmed, so its case and inner characters are kept.
        written = value.trimmed();
        // An empty keyword would match every domain.
        if (written.isEmpty()) {
            qCDebug(lcTunnel).noquote() << "[tunnel] module rule skipped, empty keyword";
            return std::nullopt;
        }
    } else if (type == QLatin1String("IP-CIDR") || type == QLatin1String("IP-CIDR6")) {
        key = "ip_cidr";
        if (!RuleText::isAddressRange(value)) {
            qCDebug(lcTunnel) << "[tunnel] module rule skipped, not an address range:" << value.left(80);
            return std::nullopt;
        }
        // Both IP-CIDR and IP-CIDR6 write ip_cidr; the address family is not checked against the
        // type.
        written = value.trimmed();
    } else {
        // Any other rule type gives none without a log line.
        return std::nullopt;
    }

    Json rule = Json::object();
    // Each rule carries exactly one value in a one-element list.
    rule[key] = Json::array({written.toStdString()});
    if (reject) {
        rule["action"] = "reject";
        // REJECT-DROP answers nothing: the connection is dropped silently
        // instead of being refused at once.
        if (act == QLatin1String("REJECT-DROP"))
            rule["method"] = "drop";
    } else {
        // outbound is "direct" or "proxy" here, because any other non-reject action returned
        // earlier.
        rule["outbound"] = outbound;
    }
    return rule;
}

SgModule SgModule::fromJson(const Json &map)
{
    if (!map.is_object())
        throw JsonError("module: not an object");
    SgModule m;
    // id, name and imported_at are required texts; the remaining keys are optional.
    m.id = text(map, "id", "module");
    m.name = text(map, "name", "module");
    m.desc = optionalText(map, "desc");
    // A missing or null enabled key means enabled.
    m.enabled = optionalBool(map, "enabled", true);
    m.sourceUrl = optionalText(map, "source_url");
    m.rawContent = optionalText(map, "raw_content").value_or(QString());
    const QString imported = text(map, "imported_at", "module");
    // Tries the form with milliseconds first, then plain ISO, before giving up.
    m.importedAt = QDateTime::fromString(imported, Qt::ISODateWithMs);
    if (!m.importedAt.isValid())
        m.importedAt = QDateTime::fromString(imported, Qt::ISODate);
    if (!m.importedAt.isValid())
        throw JsonError("module: imported_at is no ISO 8601 date and time");
    // A missing or null rules key leaves the list empty. Each rule is read strictly, so one
    // malformed rule makes the whole module throw.
    if (const Json *rules = present(map, "rules")) {
        if (!rules->is_array())
            throw JsonError("module: rules is not a list");
        for (const Json &r : *rules)
            m.rules.append(ModuleRule::fromJson(r));
    }
    // Defaults to false when the key is missing or null.
    m.hasUnsupportedSections = optionalBool(map, "has_unsupported_sections", false);
    return m;
}
