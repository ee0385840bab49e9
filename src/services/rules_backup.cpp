/*
 * Turns the rules backup into JSON bytes and reads it back, checking the whole file before
 * anything is returned. encode writes the fixed keys through textArray and AppRoute::toJson.
 * decode checks size, emptiness, UTF-8 and JSON shape, then hands each list to rulesOf or
 * routesOf. Both share listOf's rule that an absent or null list reads as empty. Any failed check
 * throws RulesBackupError with a Chinese description naming the key and, for an entry, its 1-based
 * position.
 */
#include "services/rules_backup.h"

#include "models/sg_module.h"
#include "platform/json/json.h"

#include <QStringDecoder>

namespace {

Json textArray(const QStringList &texts)
{
    Json a = Json::array();
    for (const QString &t : texts)
        a.push_back(t.toStdString());
    return a;
}

// nullptr for a list that is absent or null (an empty list).
const Json *listOf(const Json &doc, const char *key)
{
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null())
        return nullptr;
    // A present value of any other type is an error, not an empty list.
    if (!it->is_array())
        throw RulesBackupError(QStringLiteral("%1 不是列表").arg(QLatin1String(key)));
    return &*it;
}

QStringList rulesOf(const Json &doc, const char *key)
{
    QStringList rules;
    const Json *list = listOf(doc, key);
    if (!list)
        return rules;
    // index counts from 1 so the message names the entry as a person counts it: the third entry of
    // proxyRules failing reports 3.
    int index = 0;
    for (const Json &entry : *list) {
        ++index;
        if (!entry.is_string())
            throw RulesBackupError(QStringLiteral("%1 第 %2 项不是文本").arg(QLatin1String(key)).arg(index));
        const QString rule = toQString(entry);
        // The check looks at the trimmed text but the untrimmed text is kept, so " a.com " passes
        // and is stored with its blanks.
        if (!RuleText::isCustomRule(rule.trimmed()))
            throw RulesBackupError(
                QStringLiteral("%1 第 %2 项不是有效的域名、IP 或 CIDR").arg(QLatin1String(key)).arg(index));
        rules.append(rule);
    }
    return rules;
}

QList<AppRoute> routesOf(const Json &doc)
{
    QList<AppRoute> routes;
    const Json *list = listOf(doc, "appRoutes");
    if (!list)
        return routes;
    int index = 0;
    for (const Json &entry : *list) {
        ++index;
        // A non-object entry and any JsonError from AppRoute::fromJson end in the same
        // RulesBackupError, so one unreadable entry fails the whole decode.
        try {
            if (!entry.is_object())
                throw JsonError("not an object");
            routes.append(AppRoute::fromJson(entry));
        } catch (const JsonError &) {
            throw RulesBackupError(QStringLiteral("appRoutes 第 %1 项无法读取").arg(index));
        }
    }
    return routes;
}

} // namespace

QString RulesBackup::timestamp(const QDateTime &local)
{
    // Qt keeps milliseconds only, so the microsecond digits never apply.
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QByteArray RulesBackup::encode(const RulesBackup &backup, const QDateTime &exportedAt)
{
    Json doc = Json::object();
    doc["version"] = version;
    doc["exportedAt"] = timestamp(exportedAt).toStdString();
    doc["directRules"] = textArray(backup.directRules);
    doc["proxyRules"] = textArray(backup.proxyRules);
    Json routes = Json::array();
    for (const AppRoute &r : backup.appRoutes)
        routes.push_back(r.toJson());
    doc["appRoutes"] = std::move(routes);
    return dumpJson(doc);
}

RulesBackup RulesBackup::decode(const QByteArray &bytes)
{
    // Size is checked first, so an oversized file is refused before it is decoded or parsed.
    if (bytes.size() > maxFileBytes)
        throw RulesBackupError(QStringLiteral("文件超过 1 MB，不是规则备份"));
    if (bytes.trimmed().isEmpty())
        throw RulesBackupError(QStringLiteral("文件为空"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoded text itself is not used; decoding only lets hasError report invalid UTF-8 before
    // the JSON parser sees the bytes.
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw RulesBackupError(QStringLiteral("文件不是有效的 UTF-8 文本"));
    Json doc;
    try {
        doc = parseJson(bytes);
    } catch (const JsonError &) {
        throw RulesBackupError(QStringLiteral("文件不是有效的 JSON"));
    }
    if (!doc.is_object())
        throw RulesBackupError(QStringLiteral("文件内容不是 JSON 对象"));
    RulesBackup backup;
    backup.directRules = rulesOf(doc, "directRules");
    backup.proxyRules = rulesOf(doc, "proxyRules");
    backup.appRoutes = routesOf(doc);
    return backup;
}
