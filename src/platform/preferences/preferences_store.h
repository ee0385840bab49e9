#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

// A failure to write (or to flush) the preferences.
class PreferencesError : public std::runtime_error {
public:
    explicit PreferencesError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Per-user preferences over QSettings: booleans, 64-bit integers, strings and
// string lists. Each value is stored together with its type, so it reads back
// exactly as written on every platform (the INI format used on Linux would
// otherwise turn everything into text and lose empty and one-element lists).
// A value read with a getter of another type counts as missing.
//
// Keys live under the fixed group "orvex" on disk. A key must be non-empty and
// contain neither '/' nor '\\' (QSettings treats those as group separators);
// other keys throw std::invalid_argument.
//
// Writes are flushed at once; a write that cannot be stored throws
// PreferencesError. Synchronous; used on the UI thread only.
class PreferencesStore {
public:
    // The per-user default location for organisation/application (the
    // registry under HKCU on Windows, an INI file under ~/.config on Linux).
    // QStandardPaths' test mode does not redirect it: tests use the path form.
    PreferencesStore(const QString &organization, const QString &application);
    // An INI file at the given path (tests, portable installs).
    explicit PreferencesStore(const QString &iniFilePath);
    ~PreferencesStore();

    PreferencesStore(const PreferencesStore &) = delete;
    PreferencesStore &operator=(const PreferencesStore &) = delete;

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    bool getBool(const QString &key, bool defaultValue) const { return getBool(key).value_or(defaultValue); }
    qint64 getInt(const QString &key, qint64 defaultValue) const { return getInt(key).value_or(defaultValue); }
    QString getString(const QString &key, const QString &defaultValue) const
    {
        return getString(key).value_or(defaultValue);
    }
    QStringList getStringList(const QString &key, const QStringList &defaultValue) const
    {
        return getStringList(key).value_or(defaultValue);
    }

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);

    // Removing a missing key is not a failure.
    void remove(const QString &key);
    // Whether the key holds a value of any type.
    bool contains(const QString &key) const;
    // All keys holding a value, sorted.
    QStringList keys() const;

private:
    void store(const QString &key, const QString &encoded);
    std::optional<QString> load(const QString &key, QChar type) const;

    std::unique_ptr<QSettings> m_settings;
};
