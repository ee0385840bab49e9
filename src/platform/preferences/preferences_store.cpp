/*
 * Stores typed preferences in QSettings by prefixing each value with a one-letter type tag.
 * Getters strip and check the tag through load(), and setters build it and hand it to store(),
 * which writes and flushes at once. Each key that is passed in is validated and placed under one
 * group.
 */
#include "platform/preferences/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

// On disk every value is text of the form "<type>:<payload>" with the types
// b (true/false), i (decimal), s (the text itself) and l (a JSON array of
// strings). QSettings keeps text unchanged in both the registry and INI files.
namespace {

const QString group = QStringLiteral("orvex");

// A '/' or '\' would make QSettings split the key into subgroups outside the "orvex" group.
void checkKey(const QString &key)
{
    if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.contains(QLatin1Char('\\')))
        throw std::invalid_argument("preference key must be non-empty and contain no '/' or '\\\\'");
}

} // namespace

// NativeFormat means the registry on Windows and an INI file on Linux.
PreferencesStore::PreferencesStore(const QString &organization, const QString &application)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization, application))
{
}

PreferencesStore::PreferencesStore(const QString &iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

PreferencesStore::~PreferencesStore() = default;

std::optional<QString> PreferencesStore::load(const QString &key, QChar type) const
{
    checkKey(key);
    const QVariant v = m_settings->value(group + QLatin1Char('/') + key);
    if (!v.isValid())
        return std::nullopt;
    const QString text = v.toString();
    // A value such as "i:42" read with type 'b' fails this check and reads as missing, as does any
    // untagged text.
    if (text.size() < 2 || text.at(0) != type || text.at(1) != QLatin1Char(':'))
        return std::nullopt; // another type (or not written by us): treated as missing
    return text.mid(2);
}

void PreferencesStore::store(const QString &key, const QString &encoded)
{
    checkKey(key);
    m_settings->setValue(group + QLatin1Char('/') + key, encoded);
    // sync() flushes now, so status() reports this write's failure rather than a later one.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw PreferencesError(QStringLiteral("preferences could not be saved (%1)").arg(key));
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const auto text = load(key, QLatin1Char('b'));
    // A missing value is nullopt, which equals neither literal and falls through to nullopt; so
    // does "b:yes".
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const auto text = load(key, QLatin1Char('i'));
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Non-numeric text, or a number outside the qint64 range, sets ok to false and reads as
    // missing.
    const qint64 value = text->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const { return load(key, QLatin1Char('s')); }

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const auto text = load(key, QLatin1Char('l'));
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    // For example, "l:["a","b"]" parses to the list a, b, and an empty list round-trips as "l:[]".
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : doc.array()) {
        // A single non-string element makes the whole list read as missing rather than partially
        // read.
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

void PreferencesStore::setBool(const QString &key, bool value)
{
    store(key, value ? QStringLiteral("b:true") : QStringLiteral("b:false"));
}

void PreferencesStore::setInt(const QString &key, qint64 value)
{
    store(key, QStringLiteral("i:") + QString::number(value));
}

void PreferencesStore::setString(const QString &key, const QString &value) { store(key, QStringLiteral("s:") + value); }

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    // Compact JSON keeps the stored text on one line, and fromStringList escapes any quotes inside
    // the items.
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact);
    store(key, QStringLiteral("l:") + QString::fromUtf8(json));
}

void PreferencesStore::remove(const QString &key)
{
    checkKey(key);
    m_settings->remove(group + QLatin1Char('/') + key);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw PreferencesError(QStringLiteral("preferences could not be saved (%1)").arg(key));
}

bool PreferencesStore::contains(const QString &key) const
{
    checkKey(key);
    // This checks raw presence, so a key written with another tag counts even when every getter
    // returns nullopt for it.
    return m_settings->contains(group + QLatin1Char('/') + key);
}

QStringList PreferencesStore::keys() const
{
    m_settings->beginGroup(group);
    // childKeys() lists only the group's direct keys, and the sort gives the same order on every
    // backend.
    QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    keys.sort();
    return keys;
}
