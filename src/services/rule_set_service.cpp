/*
 * Keeps the rule-set binaries and the PAC proxy domain list in a rule_sets folder under Documents
 * or a set override. It seeds them from bundled resources and refreshes them from mirror lists.
 * Sources start from the compiled build settings and setSources() can replace them. Downloads go
 * through the local proxy into a .tmp file beside the target, pass format checks and are only then
 * renamed over the target, so a failed download leaves the existing file as it was.
 */
#include "services/rule_set_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "config/build_settings.h"
#include "models/sg_module.h"
#include "platform/errors/exception_text.h"
#include "platform/http/http_client.h"
#include "platform/logging/log_categories.h"
#include "services/pac_service.h"
#include "services/singbox_core.h"

#include <exception>
#include <filesystem>
#include <vector>

namespace {

// An empty override means the standard Documents location is used.
QString &documentsOverride()
{
    static QString dir;
    return dir;
}

// Built once on first use from the compiled build settings. setSources() replaces the whole
// struct, proxy address and time-outs included.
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

// Lets a base with or without a trailing slash join paths the same way.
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
    // geoip-cn comes from one repository and every other tag from the other.
    const QString repo =
        tag == QLatin1String("geoip-cn") ? QStringLiteral("sing-geoip") : QStringLiteral("sing-geosite");
    const QString file = tag + QStringLiteral(".srs");
    if (index < 2)
        return QStringLiteral("gh/SagerNet/%1@rule-set/%2").arg(repo, file);
    return QStringLiteral("SagerNet/%1/rule-set/%2").arg(repo, file);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failed write leaves
    // any previous file untouched.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// A list the PAC script can use: one entry at least that is a domain.
bool hasReadableDomain(const QByteArray &bytes)
{
    bool found = false;
    // The callback returns !found, so it asks to go on only until the first entry RuleText::domain
    // accepts.
    PacService::visitProxyList(bytes, [&found](const QString &entry) {
        found = RuleText::domain(entry).has_value();
        return !found;
    });
    return found;
}

std::optional<QDateTime> modified(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toLocalTime();
}

} // namespace

void RuleSetService::setSources(const Sources &sources) { currentSources() = sources; }

RuleSetService::Sources RuleSetService::sources() { return currentSources(); }

void RuleSetService::setDocumentsDir(const QString &dir) { documentsOverride() = dir; }

// Creates the folder on every call; a mkpath failure is not reported.
QString RuleSetService::folder()
{
    QString docs = documentsOverride();
    if (docs.isEmpty())
        docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString dir = QDir::fromNativeSeparators(docs) + QStringLiteral("/rule_sets");
    QDir().mkpath(dir);
    return dir;
}

// Three fixed tags; seeding and downloads both walk them in this order.
const QStringList &RuleSetService::tags()
{
    static const QStringList t{QStringLiteral("geosite-cn"), QStringLiteral("geoip-cn"),
                               QStringLiteral("geosite-geolocation-!cn")};
    return t;
}

QString RuleSetService::ruleSetPath(const QString &tag) { return folder() + u'/' + tag + QStringLiteral(".srs"); }

QString RuleSetService::pacProxyPath() { return folder() + QStringLiteral("/pac-proxy.txt"); }

// Mirror i of a base gives <base>/gh/<owner>/<repo>@rule-set/<tag>.srs for i 0 and 1, and
// <base>/<owner>/<repo>/rule-set/<tag>.srs from 2 on.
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
    // Only a list under the first mirror is mirrored; any other address is used alone, and an
    // empty one gives no URLs, so the download fails with "no address".
    if (s.mirrorBases.isEmpty() || !s.pacListUrl.startsWith(withSlash(s.mirrorBases.first())))
        return {s.pacListUrl};
    const QString rel = s.pacListUrl.mid(withSlash(s.mirrorBases.first()).size());
    static const QRegularExpression cdnForm(QStringLiteral("^gh/([^/@]+)/([^/@]+)@([^/]+)/(.+)$"));
    QStringList urls;
    for (int i = 0; i < s.mirrorBases.size(); ++i) {
        QString path = rel;
        // Example: rel "gh/o/r@b/list.txt" becomes "o/r/b/list.txt" on mirror 2. A rel not in that
        // form is kept as it is.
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
    // The file must be larger than 3 bytes and start with the "SRS" magic.
    if (!f.exists() || f.size() <= 3 || !f.open(QIODevice::ReadOnly))
        return false;
    return f.read(3) == QByteArrayLiteral("SRS");
}

bool RuleSetService::isValidPacList(const QString &path)
{
    QFile f(path);
    if (!f.exists() || f.size() < minPacListBytes || !f.open(QIODevice::ReadOnly))
        return false;
    // A list must reach minPacListBytes and hold at least one readable domain.
    return hasReadableDomain(f.readAll());
}

QCoro::Task<void> RuleSetService::ensureInitialFiles()
{
    for (const QString &tag : tags()) {
        const QString path = ruleSetPath(tag);
        // Only files that fail the check are replaced, so newer downloaded sets survive a restart.
        if (isValidRuleSetFile(path))
            continue;
        QFile asset(QStringLiteral(":/assets/rule_sets/") + tag + QStringLiteral(".srs"));
        QByteArray bytes;
        if (asset.open(QIODevice::ReadOnly))
            bytes = asset.readAll();
        // A missing resource or a failed write leaves the file to the first download.
        if (!bytes.isEmpty() && writeBytes(path, bytes)) {
            qCDebug(lcRuleSet).noquote() << QStringLiteral("[rule_set] extracted %1 from bundle (%2 MB)")
                                                .arg(tag, oneDecimal(bytes.size() / 1024.0 / 1024.0));
        } else {
            qCDebug(lcRuleSet).noquote()
                << QStringLiteral("[rule_set] ensureInitialFiles: %1 not in bundle, will download on first use")
                       .arg(tag);
        }
    }

    const QString pacPath = pacProxyPath();
    if (!isValidPacList(pacPath)) {
        QFile asset(QStringLiteral(":/assets/rule_sets/proxy.txt"));
        QString text;
        if (asset.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(asset.readAll());
        if (!text.isEmpty() && writeBytes(pacPath, text.toUtf8())) {
            qCDebug(lcRuleSet).noquote() << QStringLiteral("[rule_set] extracted pac-proxy from bundle (%1 KB)")
                                                .arg(qRound64(text.size() / 1024.0));
        } else {
            qCDebug(lcRuleSet).noquote()
                << "[rule_set] ensureInitialFiles: pac-proxy not in bundle, will download on first use";
        }
    }
    co_return;
}

// Tests only existence, not validity; none when no tag has a file.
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
    // Every tag gets an entry, with none for a missing file.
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

QCoro::Task<std::optional<QDateTime>> RuleSetService::pacProxyLastUpdated() { co_return modified(pacProxyPath()); }

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0 (compatible; QuibClient/1.0)");

void removeIfExists(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

// Replaces target by source in one step where the platform can (rename over
// an existing file), so readers never see the rule set missing.
void replaceFile(const QString &source, const QString &target)
{
    // The error_code overload does not throw; a failure becomes a RuleSetError naming the target.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(source.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), ec);
    if (ec)
        throw RuleSetError(QStringLiteral("无法替换文件 %1：%2")
                               .arg(QFileInfo(target).fileName(), QString::fromLocal8Bit(ec.message().c_str())));
}

QString kb(qint64 bytes, int decimals) { return QString::number(bytes / 1024.0, 'f', decimals); }

// GET url into file through the running tunnel's local proxy. Only a
// complete 200 reply counts: a body shorter than its announced length is a
// failure, so a cut transfer never reaches the checks as if it were whole.
QCoro::Task<void> fetchToFile(QString url, QString file, QByteArray accept)
{
    const RuleSetService::Sources src = RuleSetService::sources();
    HttpClientOptions options;
    options.connectTimeoutMs = src.connectTimeoutMs;
    options.receiveTimeoutMs = src.receiveTimeoutMs;
    // The download always goes through an HTTP proxy at the configured host and port.
    options.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, src.proxyHost, src.proxyPort);
    HttpClient client(options);
    HttpRequest request;
    request.headers.set("user-agent", kUserAgent);
    request.headers.set("accept", accept);
    HttpResponse reply;
    try {
        reply = co_await client.download(url, file, {}, request);
    } catch (const HttpError &e) {
        // A bad response is rethrown with the message "HTTP <status>"; other errors pass
        // unchanged.
        if (e.kind() == HttpErrorKind::BadResponse && e.response())
            throw HttpError(HttpErrorKind::BadResponse, e.request(),
                            QStringLiteral("HTTP %1").arg(e.response()->statusCode), e.response());
        throw;
    }
    if (reply.statusCode != 200)
        throw HttpError(HttpErrorKind::BadResponse, reply.request, QStringLiteral("HTTP %1").arg(reply.statusCode),
                        reply);
    bool known = false;
    const qint64 announced = reply.header("content-length").toLongLong(&known);
    // With a content-encoding the file holds the decoded body while the header counts the encoded
    // one, so the length test is skipped.
    if (known && !reply.headers.contains("content-encoding") && QFileInfo(file).size() != announced)
        throw HttpError(HttpErrorKind::ConnectionError, reply.request,
                        QStringLiteral("下载不完整 (%1 / %2 bytes)").arg(QFileInfo(file).size()).arg(announced), reply);
}

QCoro::Task<void> downloadRuleSetFile(QString url, QString file)
{
    co_await fetchToFile(url, file, QByteArrayLiteral("application/octet-stream, */*"));
    QFile f(file);
    const qint64 size = f.size();
    if (size < 4) {
        // Each failed check removes the file, so the next mirror starts clean.
        f.remove();
        throw RuleSetError(QStringLiteral("文件异常(%1 KB)，文件为空").arg(kb(size, 1)));
    }
    QByteArray head;
    if (f.open(QIODevice::ReadOnly)) {
        head = f.read(3);
        f.close();
    }
    if (head != QByteArrayLiteral("SRS") || !RuleSetService::isValidRuleSetFile(file)) {
        f.remove();
        throw RuleSetError(QStringLiteral("文件格式错误(%1 KB)，可能是 CDN 返回的 HTML 错误页").arg(kb(size, 1)));
    }
}

QCoro::Task<void> downloadTextFile(QString url, QString file)
{
    co_await fetchToFile(url, file, QByteArrayLiteral("text/plain, */*"));
    QFile f(file);
    const qint64 size = f.size();
    // Under 100 bytes gives the "empty" message; the minPacListBytes floor below catches other
    // lists that are too short.
    if (size < 100) {
        f.remove();
        throw RuleSetError(QStringLiteral("文件异常，内容为空 (%1 bytes)").arg(size));
    }
    // The same floor as the start-up copy: a short list is no list.
    if (size < RuleSetService::minPacListBytes) {
        f.remove();
        throw RuleSetError(QStringLiteral("文件异常，内容过少 (%1 bytes)").arg(size));
    }
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) {
        bytes = f.readAll();
        f.close();
    }
    // Only the first 200 bytes are sniffed, read as Latin-1.
    const QString text = QString::fromLatin1(bytes.left(200));
    const bool listLike =
        text.contains(QLatin1String("payload")) || text.contains(QLatin1String("DOMAIN")) || text.contains(u'#');
    // An HTML error page can hold "#" (colours, anchors) in its first bytes;
    // it is no list whatever it holds.
    const bool html = text.trimmed().startsWith(u'<') || text.contains(QLatin1String("<html"), Qt::CaseInsensitive);
    if (!listLike || html) {
        f.remove();
        throw RuleSetError(QStringLiteral("文件格式错误，非域名列表格式"));
    }
    // A list without one readable domain would leave the script with the
    // built-in domains only; the list in place stays instead.
    if (!hasReadableDomain(bytes)) {
        f.remove();
        throw RuleSetError(QStringLiteral("文件格式错误，列表中没有可读的域名"));
    }
    qCDebug(lcRuleSet).noquote() << QStringLiteral("[rule_set] pac-proxy downloaded: %1 KB").arg(kb(size, 0));
}

// Tries each mirror in turn; a failed attempt leaves no file behind.
QCoro::Task<void> downloadWithFallback(QStringList urls, QString file, QString tag, bool text)
{
    // Earlier failures are only logged; when every mirror fails, the last mirror's failure is
    // rethrown.
    if (urls.isEmpty())
        throw RuleSetError(QStringLiteral("%1 没有可用的下载地址").arg(tag));
    for (int i = 0; i < urls.size(); ++i) {
        const QString url = urls.at(i);
        std::exception_ptr failure;
        try {
            if (text)
                co_await downloadTextFile(url, file);
            else
                co_await downloadRuleSetFile(url, file);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        qCDebug(lcRuleSet).noquote()
            << QStringLiteral("[rule_set] %1 failed from %2: %3").arg(tag, url, exceptionText(failure));
        removeIfExists(file);
        if (i == urls.size() - 1)
            std::rethrow_exception(failure);
    }
}

// An empty failure means the download succeeded.
struct Outcome {
    std::exception_ptr failure;
};

// One rule set: download beside the file, then put it in place. Returns the
// failure instead of raising so the three downloads can run side by side.
QCoro::Task<Outcome> downloadOneRuleSet(QString tag)
{
    const QString target = RuleSetService::ruleSetPath(tag);
    const QString temp = target + QStringLiteral(".tmp");
    try {
        co_await downloadWithFallback(RuleSetService::mirrorUrls(tag), temp, tag, false);
        replaceFile(temp, target);
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

} // namespace

QCoro::Task<void> RuleSetService::downloadRuleSets()
{
    // Tasks start at once; awaiting them one after the other lets the three
    // downloads run at the same time.
    std::vector<QCoro::Task<Outcome>> running;
    for (const QString &tag : tags())
        running.push_back(downloadOneRuleSet(tag));
    std::exception_ptr first;
    for (auto &task : running) {
        // Every task is awaited before anything is decided; the first failure in tag order is the
        // one rethrown.
        const std::exception_ptr failure = (co_await task).failure;
        if (failure && !first)
            first = failure;
    }
    // Sets that succeeded have already replaced their targets, so after a failure new and old sets
    // can sit side by side.
    if (first) {
        for (const QString &tag : tags())
            removeIfExists(ruleSetPath(tag) + QStringLiteral(".tmp"));
        std::rethrow_exception(first);
    }
}

QCoro::Task<void> RuleSetService::downloadPacProxyDomains()
{
    const QString target = pacProxyPath();
    const QString temp = target + QStringLiteral(".tmp");
    try {
        co_await downloadWithFallback(pacListUrls(), temp, QStringLiteral("pac-proxy"), true);
        replaceFile(temp, target);
    } catch (...) {
        // Only the temporary is removed; the list in place is left as it was.
        removeIfExists(temp);
        throw;
    }
}
