/*
 * Turns one notice-channel entry into a TgNotice and derives its display text on demand. fromJson
 * accepts hashtags either as a JSON array or as a string holding a JSON array. It falls back to
 * the read time when the date is missing or unreadable, and it discards the values of message_id
 * and views. category() picks a kind by keywords in the joined hashtags in a fixed priority order,
 * and title(), body() and preview() cut the content at its first newline.
 */
#include "models/tg_notice.h"

#include "models/panel_values.h"

#include <QRegularExpression>

namespace {

QStringList textsOf(const Json &array)
{
    QStringList out;
    for (const Json &e : array)
        out << (e.is_string() ? toQString(e) : QString::fromStdString(e.dump()));
    return out;
}

} // namespace

TgNotice TgNotice::fromJson(const Json &entry, const QDateTime &readAt)
{
    if (!entry.is_object())
        throw JsonError("notice: expected an object");
    TgNotice n;
    if (hasKey(entry, "hashtags")) {
        const Json &h = entry.at("hashtags");
        // An empty string means no hashtags and is not parsed at all.
        if (h.is_string() && !h.get_ref<const std::string &>().empty()) {
            try {
                const Json decoded = parseJson(QByteArray::fromStdString(h.get<std::string>()));
                // A string that parses to anything but an array also leaves hashtags empty.
                if (decoded.is_array())
                    n.hashtags = textsOf(decoded);
            } catch (const JsonError &) {
                // not JSON: no hashtags
            }
        } else if (h.is_array()) {
            n.hashtags = textsOf(h);
        }
    }
    // readAt is the fallback date, kept when date is absent, not a string, or panelDateSeconds
    // yields nothing.
    n.date = readAt;
    if (hasKey(entry, "date") && entry.at("date").is_string()) {
        if (const auto secs = panelDateSeconds(toQString(entry.at("date"))))
            n.date = QDateTime::fromSecsSinceEpoch(*secs);
    }
    n.id = jsonIntOr(entry, "id", 0);
    n.content = jsonStringOr(entry, "content", QString());
    optionalInt(entry, "message_id");
    optionalInt(entry, "views");
    return n;
}

TgNoticeCategory TgNotice::category() const
{
    const QString tags = hashtags.join(QLatin1Char(' '));
    auto has = [&](const char *a, const char *b) {
        return tags.contains(QString::fromUtf8(a)) || tags.contains(QString::fromUtf8(b));
    };
    // The checks run in order, so tags that match both the first and second pair count as
    // maintenance. Matching is by substring of the space-joined tags, so a keyword inside a longer
    // tag also matches.
    if (has("维护", "故障"))
        return TgNoticeCategory::maintenance;
    if (has("更新", "系统"))
        return TgNoticeCategory::update;
    if (has("活动", "促销"))
        return TgNoticeCategory::activity;
    return TgNoticeCategory::announcement;
}

QString TgNotice::withoutLeadingHashtag(const QString &text)
{
    // Without Unicode properties \s is ASCII only, and "#维护\u3000..." would
    // lose its whole line to \S+.
    static const QRegularExpression leadingTag(QStringLiteral("^#\\S+\\s*"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    return out.remove(leadingTag);
}

QString TgNotice::title() const
{
    // Only the first line is used. It is trimmed before the tag is stripped so that a leading
    // blank does not stop ^# from matching, and trimmed again to drop whatever the tag left
    // behind.
    return withoutLeadingHashtag(content.section(QLatin1Char('\n'), 0, 0).trimmed()).trimmed();
}

QString TgNotice::body() const { return withoutLeadingHashtag(content).trimmed(); }

QString TgNotice::preview() const
{
    const qsizetype nl = content.indexOf(QLatin1Char('\n'));
    // A one-line post gives an empty preview, not a copy of its title.
    if (nl < 0)
        return QString();
    return content.mid(nl + 1).trimmed();
}

QString TgNotice::timeAgo(const QDateTime &now) const
{
    // Integer division truncates: 59 s gives 刚刚, 3599 s gives 59 minutes and 86399 s gives 23
    // hours. A date in the future gives a negative count and so also 刚刚.
    const qint64 secs = date.secsTo(now);
    const qint64 minutes = secs / 60;
    if (minutes < 1)
        return QStringLiteral("刚刚");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" 分钟前");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral(" 小时前");
    const qint64 days = hours / 24;
    if (days < 30)
        return QString::number(days) + QStringLiteral(" 天前");
    // From 30 days on, the month and day of the post's date are shown without the year.
    const QDate d = date.date();
    return QString::number(d.month()) + QStringLiteral("月") + QString::number(d.day()) + QStringLiteral("日");
}
