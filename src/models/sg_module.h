#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "platform/json/json.h"

// Checks on rule texts before they reach the core or the PAC script. Rule texts
// come from typing, the subscription, modules and imported backups; a value
// the core cannot parse would make it refuse the whole configuration.
struct RuleText {
    // The lower-case ASCII (IDNA) form of a plausible domain, or none. One
    // leading "." (suffix notation) and one trailing "." are removed first.
    static std::optional<QString> domain(const QString &text);
    // True for an address range the core accepts: IPv4 or IPv6 address, "/",
    // prefix length within range. A bare address (no "/") is not a range.
    static bool isAddressRange(const QString &text);
    // A bare IPv4 or IPv6 address as the range of that one address
    // ("1.2.3.4/32", "2001:db8::1/128"), or none.
    static std::optional<QString> hostRange(const QString &text);
    // A custom proxy or direct rule the configuration writes: an address
    // range when the text holds "/", a bare address, else a domain. Screens
    // refuse anything else at the input.
    static bool isCustomRule(const QString &text);
};

// One rule of a rule module: a Clash-style match (type, value) and an action.
struct ModuleRule {
    QString ruleType; // key "rule_type"
    QString value;    // key "value"
    QString action;   // key "action"

    // Throws JsonError unless all three keys are texts.
    static ModuleRule fromJson(const Json &map);

    // The sing-box route rule {<match key>: [value], "outbound": tag}, with
    // {"action": "reject"} in place of the outbound for rejections (and
    // "method": "drop" for REJECT-DROP), or none
    // for an action or type sing-box cannot express, and for a value that is
    // no plausible domain or address range (logged, so one bad rule cannot
    // make the core refuse the whole configuration). Suffix values are written
    // without a leading dot: since sing-box 1.9 ".a.com" matches only the
    // subdomains, "a.com" matches the domain and its subdomains.
    std::optional<Json> toSingboxRule() const;

    bool operator==(const ModuleRule &) const = default;
};

// A rule module read from a JSON file of the modules folder. Read only.
struct SgModule {
    QString id;
    QString name;
    std::optional<QString> desc;
    bool enabled = true;
    std::optional<QString> sourceUrl; // key "source_url"
    QString rawContent;               // key "raw_content"
    QDateTime importedAt;             // key "imported_at", ISO 8601
    QList<ModuleRule> rules;
    bool hasUnsupportedSections = false; // key "has_unsupported_sections"

    // Throws JsonError on a missing/mistyped required key or an unparsable date.
    static SgModule fromJson(const Json &map);
};
