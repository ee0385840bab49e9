#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Builds the proxy auto-configuration script served on the loopback PAC
// server: a host (or one of its four nearest parents) on the proxy list goes
// through the local proxy, one on the direct list and everything else direct.
// Static operations only.
class PacService {
public:
    PacService() = delete;

    // Domains of a Clash rule-provider list file ("payload:" then "- '+.d'"
    // lines), in file order with duplicates kept. Missing or unreadable file:
    // an empty list.
    static QCoro::Task<QStringList> parseProxyTxt(QString filePath);
    static QStringList parseProxyTxtSync(const QString &filePath);
    // The same for the file's bytes; none when they are not UTF-8.
    static std::optional<QStringList> parseProxyList(const QByteArray &bytes);
    // Each of those domains in turn until `visit` returns false (a check that
    // needs one domain reads no further); false when the bytes are not UTF-8.
    static bool visitProxyList(const QByteArray &bytes, const std::function<bool(const QString &)> &visit);

    // The script for the custom rules, the PAC list file (none: not read) and
    // the subscription's proxy rules.
    static QCoro::Task<QString> buildPacContent(QStringList customDirectRules, QStringList customProxyRules,
                                                std::optional<QString> filePath, QStringList subscriptionProxyRules);

    // The script for two entry lists. Only validated lower-case ASCII host
    // names are written (international names in their ASCII form); any other
    // entry is left out with a debug line, so no list can change the script.
    static QString generatePac(const QStringList &directEntries, const QStringList &proxyEntries);

    // The built-in proxy domains, always first in the proxy set.
    static const QStringList &builtinProxyDomains();
};
