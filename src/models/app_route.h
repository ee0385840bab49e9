#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/json/json.h"

// A per-application route: a group of domains sent through the proxy or
// directly. Stored as JSON (one object per entry of the routes preference)
// and in the rules backup file.
struct AppRoute {
    static constexpr quint32 defaultIconColor = 0xff6366f1u;

    QString id;
    QString name;
    QString iconLetter;
    quint32 iconColor = defaultIconColor; // 32-bit ARGB
    QStringList domains;
    QString action = QStringLiteral("proxy"); // "proxy" or "direct"
    bool enabled = true;
    std::optional<qint64> serverId; // shown only; a proxied route uses the main connection
    std::optional<QString> serverName;
    std::optional<QString> packageName;

    // Throws JsonError when id or name is not a text, name is empty without an
    // iconLetter, or a present key has another kind than its field.
    static AppRoute fromJson(const Json &map);
    // All ten keys in field order; absent values as null.
    Json toJson() const;

    // serverId/serverName are always replaced (none clears them); the other
    // three only when given.
    AppRoute copyWith(std::optional<qint64> serverId, std::optional<QString> serverName,
                      std::optional<QString> action = std::nullopt, std::optional<QStringList> domains = std::nullopt,
                      std::optional<bool> enabled = std::nullopt) const;

    bool operator==(const AppRoute &) const = default;
};

// A built-in preset of the rules screen that becomes an AppRoute.
struct AppPreset {
    QString id;
    QString label;
    QString letter;
    quint32 color = AppRoute::defaultIconColor; // 32-bit ARGB
    QStringList domains;
    std::optional<QString> packageName;

    AppRoute toRoute() const;
};
