/*
 * Wraps RuleText::domain for per-application domain lists. A domain is accepted when that parser
 * returns a value, and repeats are found by comparing parsed forms.
 */
#include "pages/rules/app_domains.h"

#include "models/sg_module.h"

#include <QSet>

namespace {

// Refused text falls back to its trimmed self, so two refused spellings match only when they are
// equal after trimming.
QString key(const QString &domain) { return RuleText::domain(domain).value_or(domain.trimmed()); }

} // namespace

bool AppDomains::accepted(const QString &domain) { return RuleText::domain(domain).has_value(); }

std::optional<QString> AppDomains::firstRefused(const QStringList &domains)
{
    for (const QString &d : domains) {
        if (!accepted(d))
            return d;
    }
    return std::nullopt;
}

QString AppDomains::refusedText(const QString &domain)
{
    // Long input is cut to 40 characters plus an ellipsis, so a 55-character entry shows its first
    // 40.
    const QString shown = domain.size() > 40 ? domain.left(40) + QStringLiteral("…") : domain;
    return QStringLiteral("不是有效的域名：") + shown;
}

QStringList AppDomains::withoutRepeats(const QStringList &domains)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &d : domains) {
        const QString k = key(d);
        if (seen.contains(k))
            continue;
        seen.insert(k);
        // The first spelling of each key is kept as written.
        out << d;
    }
    return out;
}

bool AppDomains::contains(const QStringList &domains, const QString &domain)
{
    const QString k = key(domain);
    for (const QString &d : domains) {
        if (key(d) == k)
            return true;
    }
    return false;
}
