#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// A rule-set or PAC-list file failed a check (empty, HTML page instead of a
// rule set, ...). what() is the UTF-8 Chinese text.
class RuleSetError : public std::runtime_error {
public:
    explicit RuleSetError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Keeps the three geo rule sets and the PAC domain list in
// <documents>/rule_sets: copies the shipped files at start where missing or
// invalid, reports which exist and when they changed, and downloads fresh
// copies from the mirrors through the running tunnel. Static operations only.
class RuleSetService {
public:
    RuleSetService() = delete;

    // Where downloads come from and go through. Defaults come from the build
    // settings (mirror bases, PAC list URL) and the core's local proxy.
    // Mirror URL forms, for base B: the first two bases (CDN edges) serve
    //   B + "gh/SagerNet/sing-geosite@rule-set/<tag>.srs"
    //   (geoip-cn: B + "gh/SagerNet/sing-geoip@rule-set/geoip-cn.srs"),
    // the third (raw-file host) serves
    //   B + "SagerNet/sing-geosite/rule-set/<tag>.srs"
    //   (geoip-cn: B + "SagerNet/sing-geoip/rule-set/geoip-cn.srs").
    // The PAC list URL is given for the first base; when it lies under it,
    // the same path is asked of the other bases (a "gh/<owner>/<repo>@<branch>/"
    // path becomes "<owner>/<repo>/<branch>/" on the third).
    struct Sources {
        QStringList mirrorBases;
        QString pacListUrl;
        QString proxyHost = QStringLiteral("127.0.0.1");
        quint16 proxyPort = 10808;
        int connectTimeoutMs = 30000;
        // A mirror that stops sending fails over to the next one instead of
        // holding the update forever.
        int receiveTimeoutMs = 30000;
    };
    static void setSources(const Sources &sources);
    static Sources sources();

    // Base folder instead of the documents folder (tests).
    static void setDocumentsDir(const QString &dir);
    // <documents>/rule_sets, created with its parents when missing.
    static QString folder();

    static const QStringList &tags();               // geosite-cn, geoip-cn, geosite-geolocation-!cn
    static QString ruleSetPath(const QString &tag); // folder/<tag>.srs
    static QString pacProxyPath();                  // folder/pac-proxy.txt
    static QStringList mirrorUrls(const QString &tag);
    static QStringList pacListUrls();
    // The first mirror's URL of a tag: the remote rule-set URL of the configuration.
    static QString remoteUrl(const QString &tag);

    // The checks a file must pass to be used, for the start-up copy and for
    // a download alike (a download that fails them leaves the old file):
    // a rule set is longer than 3 bytes and begins with "SRS"; a PAC list
    // holds at least minPacListBytes and at least one readable domain.
    static constexpr qint64 minPacListBytes = 1024;
    static bool isValidRuleSetFile(const QString &path);
    static bool isValidPacList(const QString &path);

    static QCoro::Task<void> ensureInitialFiles();
    // Tag -> path of each existing rule-set file; none when none exists.
    static QCoro::Task<std::optional<QMap<QString, QString>>> localPaths();
    // All three tags, each with the file's last change (local time) or none.
    static QCoro::Task<QMap<QString, std::optional<QDateTime>>> localFileDates();
    static QCoro::Task<std::optional<QString>> localPacProxyFile();
    static QCoro::Task<std::optional<QDateTime>> pacProxyLastUpdated();

    // Raise the first failure (HttpError for a transport or status failure,
    // RuleSetError for a bad file). A file is installed only once complete
    // and valid; until then the old one stays.
    static QCoro::Task<void> downloadRuleSets();
    static QCoro::Task<void> downloadPacProxyDomains();
};
