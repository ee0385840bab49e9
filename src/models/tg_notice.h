#pragma once

#include "platform/json/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

enum class TgNoticeCategory { maintenance, update, activity, announcement };

// One post of the service's notice channel. Category, urgency, title,
// preview and age are derived from it on each use.
struct TgNotice {
    std::int64_t id = 0;
    QString content;
    QStringList hashtags;
    QDateTime date;

    // Throws JsonError when the entry is no object or a field has the wrong kind.
    static TgNotice fromJson(const Json &entry, const QDateTime &readAt = QDateTime::currentDateTime());

    bool operator==(const TgNotice &other) const = default;

    TgNoticeCategory category() const;
    bool isUrgent() const { return category() == TgNoticeCategory::maintenance; }
    QString title() const;
    QString preview() const;
    QString timeAgo(const QDateTime &now = QDateTime::currentDateTime()) const;
    // The content as the detail dialog shows it: one hashtag word at the
    // very start removed with the blanks after it, then trimmed.
    QString body() const;

    // `text` less one leading hashtag word and the white space after it
    // (`^#\S+\s*`), where white space is Unicode's: a full-width blank ends
    // the word as an ASCII one does.
    static QString withoutLeadingHashtag(const QString &text);
};
