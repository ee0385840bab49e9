#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Values fixed for one build of the client: the service's own hosts, keys and
// the public addresses the client talks to. They come from the settings file
// given at configure time; tests build their own instances instead.
struct BuildSettings {
    QString apiDomain;
    QString subscribeDomain;
    QString middlewareDomain;
    QStringList configMirrors;    // two "https://host/config.bin" URLs
    QString connectivityCheckUrl; // answers 204
    QString middlewareKey;        // 16 characters, AES-128 key
    QString subscriptionSalt;     // 40 characters
    QString configKey;            // 64 hex digits, AES-256 key
    QByteArray configVerifyKey;   // PEM SubjectPublicKeyInfo
    QString ipEchoUrl;
    QStringList ruleSetMirrors; // base URLs, each ending in "/"
    QString pacListUrl;
    QString chatHost;
    QString chatSiteId;
    QByteArray extraCaPem; // test and demo builds only; empty otherwise

    // The hosts of every address above, lower case, each once: the only
    // hosts the extra CA is trusted for.
    QStringList namedHosts() const;

    static const BuildSettings &compiled();
};
