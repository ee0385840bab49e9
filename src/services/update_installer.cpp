/*
 * Downloads an update installer into a ".part" file beside its final path. It checks the file
 * against the size bound and the announced length, then renames it into place. download turns
 * every failure into an UpdateError carrying dialog text, and deletes the partial file first. The
 * caller's cancel token is relayed into a private token that the size check also trips. A shared
 * DownloadState tells the catch block which of the two ended the transfer. install verifies a
 * path, releases the network, starts the installer detached and exits.
 */
#include "services/update_installer.h"

#include "platform/http/http_client.h"
#include "platform/installer/installer_launcher.h"
#include "platform/logging/log_categories.h"
#include "services/tunnel_service_base.h"
#include "services/update_checker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace {

// Integer division truncates: the default 1024 MB limit prints "1024", and 1.5 MB would print "1".
QString megabytes(qint64 bytes) { return QString::number(bytes / (1024 * 1024)); }

// A transport failure of the download in the dialog's words.
QString downloadFailureText(const HttpError &error, const UpdateInstaller::Limits &limits)
{
    switch (error.kind()) {
    case HttpErrorKind::ConnectionTimeout: return QStringLiteral("连接超时，请检查网络");
    case HttpErrorKind::ReceiveTimeout:
        // The stall limit is shown in whole seconds: 30000 ms gives 30.
        return QStringLiteral("下载停滞，%1 秒内没有收到数据").arg(limits.stallTimeoutMs / 1000);
    case HttpErrorKind::BadResponse:
        if (error.response())
            return QStringLiteral("服务器返回 HTTP %1").arg(error.response()->statusCode);
        // A BadResponse without a response falls through to the generic network text below.
        break;
    case HttpErrorKind::BadCertificate: return QStringLiteral("服务器证书无效");
    case HttpErrorKind::Cancelled: return QStringLiteral("下载已取消");
    default: break;
    }
    // The error's own message is used when it is non-empty; otherwise the kind's name is used.
    const QString detail =
        error.message() && !error.message()->isEmpty() ? *error.message() : httpErrorKindName(error.kind());
    return QStringLiteral("网络错误：") + detail;
}

void removeIfPresent(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

struct DownloadState {
    bool tooLarge = false;
    qint64 announced = -1; // the size the server gave, -1 without one
};

QString cutText(qint64 received, qint64 announced)
{
    // announced is -1 when the server gave no size, so then only the received count is reported.
    if (announced > 0)
        return QStringLiteral("下载不完整（收到 %1 / %2 字节）").arg(received).arg(announced);
    return QStringLiteral("下载中断（已收到 %1 字节）").arg(received);
}

} // namespace

UpdateInstaller::UpdateInstaller(std::shared_ptr<InstallerLauncher> launcher, ReleaseNetwork releaseNetwork, Exit exit,
                                 QString tempFolder, Limits limits)
    : m_launcher(std::move(launcher)), m_releaseNetwork(std::move(releaseNetwork)), m_exit(std::move(exit)),
      m_tempFolder(std::move(tempFolder)), m_limits(limits)
{
}

UpdateInstaller::UpdateInstaller(std::shared_ptr<InstallerLauncher> launcher, ReleaseNetwork releaseNetwork, Exit exit)
    : UpdateInstaller(std::move(launcher), std::move(releaseNetwork), std::move(exit), QDir::tempPath(), Limits{})
{
}

QString UpdateInstaller::installerPathFor(const QString &url) const
{
    return UpdateChecker::installerPath(url, m_tempFolder);
}

bool UpdateInstaller::canInstall() const { return m_launcher && m_launcher->canInstall(); }

QCoro::Task<QString> UpdateInstaller::download(QString url, Progress progress, HttpCancelToken cancel)
{
    if (!canInstall())
        throw UpdateError(QStringLiteral("此系统不能安装更新，请在浏览器中下载"));
    // A local copy, which the progress callback captures by value.
    const Limits limits = m_limits;
    const QString target = installerPathFor(url);
    const QString part = target + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(target).absolutePath());

    HttpClientOptions options;
    options.connectTimeoutMs = limits.connectTimeoutMs;
    options.receiveTimeoutMs = limits.stallTimeoutMs;
    HttpClient client(options);
    HttpRequest request;
    // The body as it is sent, so its length can be held against the header.
    request.headers.set("Accept-Encoding", "identity");
    // The caller's cancel and the size bound end the transfer the same way.
    HttpCancelToken stop;
    // Cancelling the caller's token cancels stop, the token that the request actually watches.
    const int subscription = cancel.subscribe([stop]() mutable { stop.cancel(); });
    request.cancelToken = stop;
    auto state = std::make_shared<DownloadState>();
    auto onProgress = [state, stop, limits, progress](qint64 received, qint64 total) mutable {
        state->announced = total;
        // total is the announced size, so an oversized download can stop before most of its body
        // arrives.
        if (received > limits.maxBytes || total > limits.maxBytes) {
            state->tooLarge = true;
            stop.cancel();
            return;
        }
        if (progress)
            progress(received, total);
    };

    std::optional<QString> failure;
    HttpResponse reply;
    try {
        reply = co_await client.download(url, part, onProgress, request);
    } catch (const HttpError &e) {
        const qint64 received = QFileInfo(part).size();
        // The size check ends the transfer through stop as well, so tooLarge is tested first;
        // otherwise the failure would read as a cancellation.
        if (state->tooLarge)
            failure = QStringLiteral("安装包过大（超过 %1 MB）").arg(megabytes(limits.maxBytes));
        else if (e.kind() == HttpErrorKind::ConnectionError && received > 0)
            failure = cutText(received, state->announced); // the connection ended inside the body
        else
            failure = downloadFailureText(e, limits);
    }
    // Runs on success and on failure alike, before any throw, so the caller's token stops relaying
    // to stop.
    cancel.unsubscribe(subscription);
    if (failure) {
        removeIfPresent(part);
        throw UpdateError(*failure);
    }

    const qint64 size = QFileInfo(part).size();
    bool known = false;
    const qint64 announced = reply.header("content-length").toLongLong(&known);
    const QByteArray encoding = reply.header("content-encoding").toLower();
    const bool asSent = encoding.isEmpty() || encoding == "identity";
    // Compared only when the header parses and the body is uncompressed. With a header of 1000 and
    // a 900-byte file, the error reads "收到 900 / 1000".
    if (known && asSent && size != announced) {
        removeIfPresent(part);
        throw UpdateError(cutText(size, announced));
    }
    if (size <= 0) {
        removeIfPresent(part);
        throw UpdateError(QStringLiteral("下载的安装包为空"));
    }
    // QFile::rename does not overwrite an existing file, so an older installer is removed first.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        removeIfPresent(part);
        throw UpdateError(QStringLiteral("无法替换旧的安装包（它可能仍在运行）"));
    }
    if (!QFile::rename(part, target)) {
        removeIfPresent(part);
        throw UpdateError(QStringLiteral("无法保存安装包"));
    }
    qCDebug(lcUpdate).noquote() << QStringLiteral("[update] installer downloaded: %1 bytes").arg(size);
    co_return target;
}

QCoro::Task<void> UpdateInstaller::releaseTunnel(std::shared_ptr<TunnelServiceBase> tunnel)
{
    if (!tunnel)
        co_return;
    // A proxy that was not cleared in time is only logged, and the update still goes ahead.
    if (!co_await tunnel->disconnectAndClear())
        qCDebug(lcUpdate).noquote() << "[update] the system proxy was not cleared in time";
}

QCoro::Task<void> UpdateInstaller::install(QString path)
{
    // Any exception from verify is held until the file is removed, then rethrown unchanged, so
    // callers still see the launcher's own error type.
    std::exception_ptr refused;
    try {
        co_await m_launcher->verify(path);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // A refused installer is not left where it could be started later.
        removeIfPresent(path);
        std::rethrow_exception(refused);
    }
    // The tunnel goes down first: a system proxy left pointing at the port
    // of a core that dies with this program would cut the machine off.
    if (m_releaseNetwork)
        co_await m_releaseNetwork();
    co_await m_launcher->startDetached(path);
    qCDebug(lcUpdate).noquote() << "[update] installer started, exiting";
    // Without an exit callback, the coroutine simply completes after starting the installer.
    if (m_exit)
        m_exit(0);
}
