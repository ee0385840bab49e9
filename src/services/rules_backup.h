#pragma once

#include "models/app_route.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A backup file that cannot be imported. what() is the UTF-8 Chinese
// description shown after "导入失败：".
class RulesBackupError : public std::runtime_error {
public:
    explicit RulesBackupError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {
    }
    QString description() const { return m_description; }

private:
    QString m_description;
};

// The rules backup file: the custom direct and proxy rules and the
// per-application routes, as one compact JSON object with its keys in this
// order: "version" (2), "exportedAt" (local time, yyyy-MM-ddTHH:mm:ss.zzz),
// "directRules", "proxyRules", "appRoutes" (AppRoute::toJson each).
//
// Reading checks the whole file before anything is imported, so a damaged
// file changes nothing: at most maxFileBytes, strict UTF-8, one JSON object;
// each list absent, null or an array; every rule a text that the
// configuration accepts (a domain, an address or an address range, blanks
// around it allowed). A route entry that is no object AppRoute::fromJson
// reads is skipped and the rest is taken. "version" and "exportedAt" are not
// looked at.
struct RulesBackup {
    static constexpr int version = 2;
    static constexpr qsizetype maxFileBytes = 1024 * 1024;
    static inline const QString defaultFileName = QStringLiteral("quib_rules_backup.json");

    QStringList directRules;
    QStringList proxyRules;
    QList<AppRoute> appRoutes;  // the readable ones
    qsizetype routeEntries = 0; // entries of the file's list, unreadable ones too

    static QByteArray encode(const RulesBackup &backup, const QDateTime &exportedAt);
    // The entries as the file holds them (duplicates kept); throws
    // RulesBackupError.
    static RulesBackup decode(const QByteArray &bytes);
    // The "exportedAt" text of a local date and time.
    static QString timestamp(const QDateTime &local);
};
