#pragma once

#include "config/build_settings.h"
#include "platform/json/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

// Values the service can change without a new release: its domains, the
// subscription salt and the update offer. Starts from the build's built-in
// values; load() fetches the signed and encrypted file from the mirrors and
// merges it in. Nothing is kept on disk.
//
// Start-up awaits load() once, before anything reads the fields; after that
// they stay as they are for the run (the middleware interceptor still reads
// the domain list at every request).
class RemoteConfig {
public:
    // Delays of the mirror race; tests shorten them.
    struct Timing {
        std::chrono::milliseconds stagger{500};         // between the starts of two attempts
        std::chrono::milliseconds attemptTimeout{8000}; // one attempt in all
    };

    explicit RemoteConfig(BuildSettings settings = BuildSettings::compiled());

    QStringList apiDomains;
    QStringList subscribeDomains;
    QStringList middlewareDomains;
    QString encryptSalt;
    std::int64_t encryptSaltVersion = 0;
    std::optional<QString> latestVersion;
    bool forceUpdate = false;
    std::optional<QString> updateMessage;
    QMap<QString, QString> downloadUrls;

    // Completes normally in every case; a failed load leaves the built-in
    // values (or, for a key of the wrong kind, the keys before it applied).
    QCoro::Task<void> load();

    const BuildSettings &settings() const { return m_settings; }
    void setTiming(Timing timing) { m_timing = timing; }

    // Steps of the load, public so their rules can be checked one by one.
    // Each throws PanelException (or CryptoError/JsonError) on failure.
    QByteArray _aesDecrypt(const QByteArray &file) const;
    void _verifySignature(const Json &document) const;
    // Full check of one mirror's body: decrypt, parse, verify; gives `data`.
    Json _decodeFile(const QByteArray &file) const;
    void _parseData(const Json &data);
    static QString _canonicalJson(const Json &value);
    static QByteArray _hexToBytes(const QString &hex);
    static QStringList _merge(const QString &builtIn, const QStringList &listed);

private:
    // The `data` object of the first mirror whose body is usable.
    QCoro::Task<Json> _loadFromRemote();

    BuildSettings m_settings;
    Timing m_timing;
};
