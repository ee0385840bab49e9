#include "services/rule_set_service.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "config/build_settings.h"
#include "services/singbox_core.h"

namespace {

QString &documentsOverride()
{
    static QString dir;
    return dir;
}

RuleSetService::Sources &currentSources()
{
    static RuleSetService::Sources s = [] {
        RuleSetService::Sources d;
        const BuildSettings &b = BuildSettings::compiled();
        d.mirrorBases = b.ruleSetMirrors;
        d.pacListUrl = b.pacListUrl;
        d.proxyHost = QLatin1String(SingboxCore::mixedListenLocal);
        d.proxyPort = SingboxCore::mixedPort;
        return d;
    }();
    return s;
}

QString withSlash(QString base)
{
    if (!base.endsWith(u'/'))
        base.append(u'/');
    return base;
}

// Path of a rule set on mirror number index: the CDN edges (0, 1) serve the
// repository branch as "gh/<owner>/<repo>@<branch>/", the raw-file host (2
// and later) as "<owner>/<repo>/<branch>/".
QString ruleSetPath(const QString &tag, int index)
{
    const QString repo = tag == QLatin1String("geoip-cn") ? QStringLiteral("sing-geoip") : QStringLiteral("sing-geosite");
    const QString file = tag + QStringLiteral(".srs");
    if (index < 2)
        return QStringLiteral("gh/SagerNet/%1@rule-set/%2").arg(repo, file);
    return QStringLiteral("SagerNet/%1/rule-set/%2").arg(repo, file);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

QString oneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

std::optional<QDateTime> modified(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toLocalTime();
}

} // namespace

void RuleSetService::setSources(const Sources &sources)
{
    currentSources() = sources;
}

RuleSetService::Sources RuleSetService::sources()
{
    return currentSources();
}

void RuleSetService::setDocumentsDir(const QString &dir)
{
    documentsOverride() = dir;
}

QString RuleSetService::folder()
{
    QString docs = documentsOverride();
    if (docs.isEmpty())
        docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString dir = QDir::fromNativeSeparators(docs) + QStringLiteral("/rule_sets");
    QDir().mkpath(dir);
    return dir;
}

const QStringList &RuleSetService::tags()
{
    static const QStringList t{QStringLiteral("geosite-cn"), QStringLiteral("geoip-cn"),
                               QStringLiteral("geosite-geolocation-!cn")};
    return t;
}

QString RuleSetService::ruleSetPath(const QString &tag)
{
    return folder() + u'/' + tag + QStringLiteral(".srs");
}

QString RuleSetService::pacProxyPath()
{
    return folder() + QStringLiteral("/pac-proxy.txt");
}

QStringList RuleSetService::mirrorUrls(const QString &tag)
{
    QStringList urls;
    const QStringList bases = currentSources().mirrorBases;
    for (int i = 0; i < bases.size(); ++i)
        urls.append(withSlash(bases.at(i)) + ::ruleSetPath(tag, i));
    return urls;
}

QStringList RuleSetService::pacListUrls()
{
    const Sources &s = currentSources();
    if (s.pacListUrl.isEmpty())
        return {};
    if (s.mirrorBases.isEmpty() || !s.pacListUrl.startsWith(withSlash(s.mirrorBases.first())))
        return {s.pacListUrl};
    const QString rel = s.pacListUrl.mid(withSlash(s.mirrorBases.first()).size());
    static const QRegularExpression cdnForm(QStringLiteral("^gh/([^/@]+)/([^/@]+)@([^/]+)/(.+)$"));
    QStringList urls;
    for (int i = 0; i < s.mirrorBases.size(); ++i) {
        QString path = rel;
        if (i >= 2) {
            const auto m = cdnForm.match(rel);
            if (m.hasMatch())
                path = QStringLiteral("%1/%2/%3/%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
        }
        urls.append(withSlash(s.mirrorBases.at(i)) + path);
    }
    return urls;
}

QString RuleSetService::remoteUrl(const QString &tag)
{
    const QStringList urls = mirrorUrls(tag);
    return urls.isEmpty() ? QString() : urls.first();
}

bool RuleSetService::isValidRuleSetFile(const QString &path)
{
    QFile f(path);
    if (!f.exists() || f.size() <= 3 || !f.open(QIODevice::ReadOnly))
        return false;
    return f.read(3) == QByteArrayLiteral("SRS");
}

QCoro::Task<void> RuleSetService::ensureInitialFiles()
{
    for (const QString &tag : tags()) {
        const QString path = ruleSetPath(tag);
        if (isValidRuleSetFile(path))
            continue;
        QFile asset(QStringLiteral(":/assets/rule_sets/") + tag + QStringLiteral(".srs"));
        QByteArray bytes;
        if (asset.open(QIODevice::ReadOnly))
            bytes = asset.readAll();
        if (!bytes.isEmpty() && writeBytes(path, bytes)) {
            qDebug().noquote() << QStringLiteral("[rule_set] extracted %1 from bundle (%2 MB)")
                                      .arg(tag, oneDecimal(bytes.size() / 1024.0 / 1024.0));
        } else {
            qDebug().noquote() << QStringLiteral("[rule_set] ensureInitialFiles: %1 not in bundle, will download on first use")
                                      .arg(tag);
        }
    }

    const QString pacPath = pacProxyPath();
    const QFileInfo pacInfo(pacPath);
    if (!pacInfo.exists() || pacInfo.size() < 1024) {
        QFile asset(QStringLiteral(":/assets/rule_sets/proxy.txt"));
        QString text;
        if (asset.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(asset.readAll());
        if (!text.isEmpty() && writeBytes(pacPath, text.toUtf8())) {
            qDebug().noquote() << QStringLiteral("[rule_set] extracted pac-proxy from bundle (%1 KB)")
                                      .arg(qRound64(text.size() / 1024.0));
        } else {
            qDebug().noquote() << "[rule_set] ensureInitialFiles: pac-proxy not in bundle, will download on first use";
        }
    }
    co_return;
}

QCoro::Task<std::optional<QMap<QString, QString>>> RuleSetService::localPaths()
{
    QMap<QString, QString> paths;
    for (const QString &tag : tags()) {
        const QString path = ruleSetPath(tag);
        if (QFileInfo::exists(path))
            paths.insert(tag, path);
    }
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths;
}

QCoro::Task<QMap<QString, std::optional<QDateTime>>> RuleSetService::localFileDates()
{
    QMap<QString, std::optional<QDateTime>> dates;
    for (const QString &tag : tags())
        dates.insert(tag, modified(ruleSetPath(tag)));
    co_return dates;
}

QCoro::Task<std::optional<QString>> RuleSetService::localPacProxyFile()
{
    const QString path = pacProxyPath();
    if (QFileInfo::exists(path))
        co_return path;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QDateTime>> RuleSetService::pacProxyLastUpdated()
{
    co_return modified(pacProxyPath());
}
