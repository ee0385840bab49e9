#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The domain lists of per-application routes: checked as the configuration
// checks them (a domain it would leave out is refused at the input), and
// kept once each.
class AppDomains {
public:
    static bool accepted(const QString &domain);
    static std::optional<QString> firstRefused(const QStringList &domains);
    // The short message under the input: "不是有效的域名：<domain>".
    static QString refusedText(const QString &domain);
    // The list with later repeats left out; "Example.com" repeats
    // "example.com" (the configuration writes both the same).
    static QStringList withoutRepeats(const QStringList &domains);
    static bool contains(const QStringList &domains, const QString &domain);
};
