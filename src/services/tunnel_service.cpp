#include "services/tunnel_service.h"

#include "config/build_settings.h"
#include "platform/async/detach.h"
#include "platform/async/signal_wait.h"
#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "platform/process/child_process.h"
#include "platform/process/command_runner.h"
#include "platform/system_proxy/system_proxy.h"
#include "services/pac_server.h"
#include "services/singbox_config.h"
#include "services/singbox_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>

namespace {

QString executableName()
{
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows
               ? QString::fromLatin1(SingboxCore::windowsExecutableName)
               : QStringLiteral("sing-box");
}

QString clientExecutableName()
{
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows ? QStringLiteral("orvex.exe")
                                                                                      : QStringLiteral("orvex");
}

bool folderIsWritable(const QString &folder)
{
    // Asking the file system beats permission bits, which Windows ACLs do not show.
    QTemporaryFile probe(folder + QStringLiteral("/.orvex_write_probe_XXXXXX"));
    return probe.open();
}

// Lines of the core shown in an error text, without terminal colour codes.
QString joinForMessage(const QStringList &lines)
{
    QStringList clean;
    for (const QString &line : lines)
        clean << SingboxCore::stripColorCodes(line);
    return clean.join(QLatin1Char('\n'));
}

} // namespace

TunnelService::Options TunnelService::defaultOptions(const BuildSettings &settings)
{
    Options options;
    options.ipEchoUrl = settings.ipEchoUrl;
    return options;
}

TunnelService::TunnelService(Options options, QObject *parent)
    : TunnelServiceBase(parent), m_options(std::move(options)),
      m_echo(m_options.coreEchoLinesPerSecond, m_options.echoClock)
{
    m_systemProxy =
        m_options.systemProxy
            ? m_options.systemProxy
            : std::shared_ptr<SystemProxy>(SystemProxy::createDefault(std::make_shared<ProcessCommandRunner>()));
    const QString clientFolder = QCoreApplication::applicationDirPath();
    m_singboxPath = m_options.singboxPath.isEmpty()
                        ? QDir::toNativeSeparators(clientFolder + QLatin1Char('/') + executableName())
                        : QDir::toNativeSeparators(m_options.singboxPath);
    if (!m_options.configPath.isEmpty()) {
        m_configPath = QDir::toNativeSeparators(m_options.configPath);
    } else {
        QString folder = QFileInfo(m_singboxPath).absolutePath();
        if (!folderIsWritable(folder)) {
            folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            QDir().mkpath(folder);
        }
        m_configPath =
            QDir::toNativeSeparators(folder + QLatin1Char('/') + QString::fromLatin1(SingboxCore::configFileName));
    }
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    // No notification comes on a clock (an idle tunnel wakes nobody), so the
    // core's new lines are told at most once a second, however many come.
    m_linesTold = new QTimer(this);
    m_linesTold->setSingleShot(true);
    m_linesTold->setInterval(1000);
    QObject::connect(m_linesTold, &QTimer::timeout, this, [this] { notify(); });
    if (m_options.clearStaleProxyAtStart) {
        ProxyJob job;
        job.kind = ProxyJob::Kind::staleCheck;
        enqueueProxyJob(job);
    }
}

TunnelService::~TunnelService()
{
    if (!m_disposed)
        dispose();
}

bool TunnelService::isSingboxAvailable() const { return QFileInfo::exists(m_singboxPath); }

QString TunnelService::localProxyAddress() const { return QStringLiteral("127.0.0.1:%1").arg(m_options.mixedPort); }

QString TunnelService::pacUrl() const { return PacServer::urlFor(m_options.pacPort); }

bool TunnelService::isPacServing() const { return m_pacServer && m_pacServer->isListening(); }

void TunnelService::notify()
{
    // This notification carries every line so far.
    m_linesTold->stop();
    if (!m_disposed)
        Q_EMIT changed();
}

void TunnelService::setStatus(TunnelStatus status)
{
    if (status == m_status)
        return;
    qCDebug(lcTunnel).noquote() << "[tunnel] status" << tunnelStatusText(m_status) << "->" << tunnelStatusText(status);
    m_status = status;
}

QString TunnelService::missingCoreText(bool withHint) const
{
    if (withHint)
        return executableName() + QStringLiteral(" 未找到\n请将其放置在 ") + clientExecutableName() +
               QStringLiteral(" 同目录后重试\n路径：") + m_singboxPath;
    return executableName() + QStringLiteral(" 未找到\n路径：") + m_singboxPath;
}

void TunnelService::beginAttempt(const ConnectRequest &request)
{
    ++m_generation;
    setStatus(TunnelStatus::connecting);
    m_errorMessage.reset();
    m_publicIp.reset();
    m_statusMessage.reset();
    m_candidates.reset();
    m_currentServer.reset();
    m_connectedAt.reset();
    m_uploadRate = 0;
    m_downloadRate = 0;
    m_usePac = request.usePac();
    m_customProxyRules = request.customProxyRules;
    m_customDirectRules = request.customDirectRules;
    m_subscriptionProxyRules = request.subscriptionProxyRules;
    m_logLines.clear();
}

QCoro::Task<void> TunnelService::stopLeftoverCore()
{
    // A core may still run in the error state (after a start time-out) or
    // while another disconnect waits for it: end it before the next starts,
    // so two cores never run and none is left behind.
    QPointer<ChildProcess> process = m_process;
    if (!process)
        co_return;
    qCDebug(lcTunnel).noquote() << "[tunnel] stopping the previous core before starting another";
    co_await process->stop(m_options.timings.stopWaitMs);
}

QCoro::Task<bool> TunnelService::clearTheWay(bool withHint, quint64 ticket)
{
    QPointer<TunnelService> self(this);
    if (m_status == TunnelStatus::connecting || m_status == TunnelStatus::connected) {
        co_await endAttempt();
        if (!self || ticket != m_connectTicket)
            co_return false;
    }
    co_await stopLeftoverCore();
    // Two connects (the button and the tray, or two clicks) may both wait
    // for the same dying core: only the latest starts one.
    if (!self || m_disposed || ticket != m_connectTicket)
        co_return false;
    if (!isSingboxAvailable()) {
        _setError(missingCoreText(withHint));
        co_return false;
    }
    co_return true;
}

QString TunnelService::writeConfig(const Json &document)
{
    Json config = document;
    // The ports the engine talks to; the defaults leave the builder's text as it is.
    if (config.contains("inbounds") && config["inbounds"].is_array()) {
        for (Json &inbound : config["inbounds"]) {
            if (inbound.is_object() && inbound.value("type", std::string()) == "mixed")
                inbound["listen_port"] = m_options.mixedPort;
        }
    }
    if (config.contains("experimental") && config["experimental"].contains("clash_api"))
        config["experimental"]["clash_api"]["external_controller"] =
            QStringLiteral("127.0.0.1:%1").arg(m_options.controllerPort).toStdString();
    // Written exactly as SingboxConfig::build writes its text.
    const QString text = QString::fromStdString(config.dump(2, ' ', false, Json::error_handler_t::replace));
    QString error;
    if (!SingboxConfig::writeConfigFile(m_configPath, text, &error))
        throw std::runtime_error(QStringLiteral("写入配置文件失败：%1 (%2)").arg(m_configPath, error).toStdString());
    m_wroteConfig = true;
    return text;
}

QCoro::Task<void> TunnelService::connect(Server server, ConnectRequest request)
{
    QPointer<TunnelService> self(this);
    try {
        if (m_disposed)
            co_return;
        if (!co_await clearTheWay(true, ++m_connectTicket))
            co_return;
        beginAttempt(request);
        m_currentServer = server;
        notify();
        const quint64 generation = m_generation;
        QString failure;
        try {
            const Json document = SingboxConfig::buildDocument(server, request);
            writeConfig(document);
            qCDebug(lcTunnel).noquote() << "[tunnel] config written to: " + m_configPath;
            qCDebug(lcTunnel).noquote() << "[tunnel] proxyMode=" + proxyModeText(request.proxyMode) +
                                               " server=" + server.host + ":" + QString::number(server.port);
            co_await startCore(generation, m_options.timings.startTimeoutMs);
        } catch (const std::exception &e) {
            failure = exceptionText(e);
        }
        if (!failure.isNull() && self && generation == m_generation)
            _setError(QStringLiteral("启动 sing-box 失败：") + failure);
    } catch (const std::exception &e) {
        qCDebug(lcTunnel).noquote() << "[tunnel] connect failed:" << exceptionText(e);
    }
}

QCoro::Task<void> TunnelService::startCore(quint64 generation, int startTimeoutMs)
{
    QPointer<TunnelService> self(this);
    auto *process = new ChildProcess(this);
    m_process = process;
    _listenProcess(process, generation);
    const QStringList arguments{QStringLiteral("run"), QStringLiteral("-c"), m_configPath};
    const QString program = m_singboxPath;
    try {
        co_await process->start(program, arguments);
    } catch (const ChildProcessError &) {
        if (self)
            _cleanup(process);
        throw;
    }
    if (!self || generation != m_generation)
        co_return;
    QObject::disconnect(m_startTimer, nullptr, this, nullptr);
    QObject::connect(m_startTimer, &QTimer::timeout, this, [this, generation] { _onStartTimeout(generation); });
    // The start line may already have come while the start was confirmed.
    if (m_status == TunnelStatus::connecting)
        m_startTimer->start(startTimeoutMs);
}

void TunnelService::_listenProcess(ChildProcess *process, quint64 generation)
{
    QObject::connect(process, &ChildProcess::lineReceived, this,
                     [this, process, generation](ChildProcess::Channel, const QString &line, const QString &rawLine) {
                         _onLine(process, generation, line, rawLine);
                     });
    // Emitted once both channels are drained, so exit texts see every line.
    QObject::connect(process, &ChildProcess::finished, this,
                     [this, process, generation](int, QProcess::ExitStatus) { _onProcessDone(process, generation); });
}

void TunnelService::_onLine(ChildProcess *process, quint64 generation, const QString &line, const QString &rawLine)
{
    // Lines of a core that a newer one has replaced belong to no one now; the
    // current core's lines are kept even while it is being stopped.
    if (process != m_process || m_disposed)
        return;
    if (rawLine.trimmed().isEmpty())
        return;
    m_echo.echo(line);
    m_logLines.append(rawLine);
    while (m_logLines.size() > 50)
        m_logLines.removeFirst();
    if (m_status == TunnelStatus::connected && generation == m_generation && !m_linesTold->isActive())
        m_linesTold->start();
    if (m_status != TunnelStatus::connecting || generation != m_generation)
        return;
    if (SingboxCore::isStartLine(line))
        _onStarted(generation);
}

void TunnelService::_onStarted(quint64 generation)
{
    m_startTimer->stop();
    setStatus(TunnelStatus::connected);
    m_statusMessage.reset();
    m_connectedAt = QDateTime::currentDateTime();
    notify();
    _applySystemProxy();
    detachTask(_fetchCurrentIp(generation), lcTunnel(), QStringLiteral("[tunnel] public address"));
    detachTask(_startStatsPolling(generation), lcTunnel(), QStringLiteral("[tunnel] traffic stream"));
    if (m_candidates)
        detachTask(_pollUrltestSelection(generation, *m_candidates), lcTunnel(),
                   QStringLiteral("[tunnel] automatic selection poll"));
}

void TunnelService::_onStartTimeout(quint64 generation)
{
    if (generation != m_generation || m_status != TunnelStatus::connecting)
        return;
    _setError(QStringLiteral("连接超时\n最后日志:\n") + joinForMessage(m_logLines.mid(qMax(0, m_logLines.size() - 5))));
    _killProcess();
}

void TunnelService::_onProcessDone(ChildProcess *process, quint64 generation)
{
    m_echo.finish();
    const bool current = process == m_process && generation == m_generation;
    if (current && (m_status == TunnelStatus::connected || m_status == TunnelStatus::connecting)) {
        QStringList picked;
        for (const QString &line : std::as_const(m_logLines))
            if (SingboxCore::isFailureLine(SingboxCore::stripColorCodes(line)))
                picked << line;
        if (picked.isEmpty())
            picked = m_logLines;
        picked = picked.mid(qMax(0, picked.size() - 3));
        m_startTimer->stop();
        _setError(QStringLiteral("sing-box 意外退出\n") + joinForMessage(picked) + QStringLiteral("\n\n配置文件：") +
                  m_configPath);
    }
    _cleanup(process);
}

void TunnelService::_cleanup(ChildProcess *process)
{
    if (!process)
        return;
    QObject::disconnect(process, nullptr, this, nullptr);
    if (m_process == process)
        m_process = nullptr;
    // Usually called from the process's own finished() handler: delete it
    // once that emission is over. A stop() still awaiting it completes.
    process->deleteLater();
}

void TunnelService::_setError(const QString &message)
{
    setStatus(TunnelStatus::error);
    qCDebug(lcTunnel).noquote() << "[tunnel] error:" << message;
    m_errorMessage = message;
    m_publicIp.reset();
    m_connectedAt.reset();
    m_statusMessage.reset();
    m_uploadRate = 0;
    m_downloadRate = 0;
    if (!m_currentServer && m_candidates && !m_candidates->isEmpty())
        m_currentServer = m_candidates->first();
    m_candidates.reset();
    _stopStatsPolling();
    _clearSystemProxy();
    notify();
}

void TunnelService::_killProcess()
{
    // ChildProcess::stop sends the termination request and, when the core
    // ignores it, kills it before the wait is over; the reference stays until
    // its output ends (_onProcessDone).
    if (QPointer<ChildProcess> process = m_process)
        process->stop(m_options.timings.stopWaitMs);
}

QCoro::Task<void> TunnelService::disconnect()
{
    // A connect still waiting for the way to be clear does not go on.
    ++m_connectTicket;
    co_await endAttempt();
}

QCoro::Task<void> TunnelService::endAttempt()
{
    QPointer<TunnelService> self(this);
    if (m_status == TunnelStatus::disconnected || m_disposed)
        co_return;
    const quint64 generation = ++m_generation;
    setStatus(TunnelStatus::disconnecting);
    m_publicIp.reset();
    m_connectedAt.reset();
    m_statusMessage.reset();
    m_candidates.reset();
    m_uploadRate = 0;
    m_downloadRate = 0;
    notify();
    _stopStatsPolling();
    _clearSystemProxy();
    m_startTimer->stop();
    QPointer<ChildProcess> process = m_process;
    if (process) {
        const int waitMs = m_options.timings.stopWaitMs;
        const bool ended = co_await process->stop(waitMs);
        if (!ended)
            qCDebug(lcTunnel).noquote() << "[tunnel] sing-box did not exit in time (exit code -1)";
    }
    // A newer connect or disconnect took over while this one waited.
    if (!self || generation != m_generation)
        co_return;
    setStatus(TunnelStatus::disconnected);
    m_errorMessage.reset();
    m_currentServer.reset();
    notify();
}

QCoro::Task<bool> TunnelService::disconnectAndClear(int limitMs)
{
    QPointer<TunnelService> self(this);
    QElapsedTimer clock;
    clock.start();
    auto disconnected = std::make_shared<bool>(m_status == TunnelStatus::disconnected || m_disposed);
    if (!*disconnected) {
        // Started, not awaited: its wait for the core runs beside the wait
        // for the clear, within the same limit.
        [](QPointer<TunnelService> service, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            try {
                if (service)
                    co_await service->disconnect();
            } catch (const std::exception &e) {
                qCDebug(lcTunnel).noquote() << "[tunnel] disconnect failed: " + exceptionText(e);
            }
            *done = true;
            if (service)
                Q_EMIT service->_settled();
        }(self, disconnected);
    }
    while (self && !(*disconnected && proxyJobsIdle())) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            break;
        co_await waitForSignal(this, &TunnelService::_settled, std::chrono::milliseconds(left));
    }
    const bool done = self && *disconnected && proxyJobsIdle();
    if (self && !done)
        qCDebug(lcTunnel).noquote() << QStringLiteral("[tunnel] system proxy not put back within %1 ms").arg(limitMs);
    // The core has stopped for good (quit, sign-out, an installer next):
    // its configuration, which holds node credentials, goes too. Unless a
    // connect came meanwhile, which writes and reads it again.
    if (self && *disconnected && m_status == TunnelStatus::disconnected)
        removeConfigFile();
    co_return done;
}

void TunnelService::removeConfigFile()
{
    // Only a file this engine wrote: one it never wrote belongs to another
    // client over the same folder, whose core may be about to read it.
    if (!m_wroteConfig)
        return;
    m_wroteConfig = false;
    QFile file(m_configPath);
    if (file.exists() && !file.remove())
        qCDebug(lcTunnel).noquote()
            << QStringLiteral("[tunnel] could not remove the core's configuration: %1").arg(file.errorString());
}

void TunnelService::dispose()
{
    if (m_disposed)
        return;
    ++m_generation;
    _stopStatsPolling();
    m_startTimer->stop();
    m_linesTold->stop();
    if (QPointer<ChildProcess> process = m_process) {
        QObject::disconnect(process, nullptr, this, nullptr);
        // Stays a child of this object, so it is killed at the latest when this goes.
        process->stop(m_options.timings.stopWaitMs);
        m_process = nullptr;
    }
    closePacServer();
    // The end of the engine is the end of its core: the configuration goes
    // with it (written again at the next connect of a new engine).
    removeConfigFile();
    m_disposed = true;
    QObject::disconnect(this, &TunnelServiceBase::changed, nullptr, nullptr);
}
