#pragma once

#include "platform/http/http_cancel_token.h"
#include "platform/process/child_process.h"
#include "services/core_output_echo.h"
#include "services/tunnel_service_base.h"

#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct BuildSettings;
class PacServer;
class QTimer;
class SystemProxy;

// The tunnel engine: runs the sing-box core for the chosen server (or a
// url-test group over the fastest servers), tells from its output when it is
// up, publishes status, errors, the last output lines, rates, uptime and
// public IP, and points the system's proxy settings at the local proxy or at
// the loopback PAC script, taking all of that back on disconnect or failure.
//
// Every asynchronous step belongs to one attempt (a generation number that
// each connect and disconnect moves on); callbacks of an older attempt never
// act on a newer one.
class TunnelService : public TunnelServiceBase {
    Q_OBJECT
public:
    struct Timings {
        int startTimeoutMs = 10000;
        int autoSelectStartTimeoutMs = 15000;
        int stopWaitMs = 3000;
        int ipDelayMs = 800;
        int ipTimeoutMs = 8000;
        int statsDelayMs = 2000;
        int statsConnectTimeoutMs = 5000;
        int pollIntervalMs = 500;
        int pollAttempts = 20;
        int pollTimeoutMs = 2000;
        int pingTimeoutMs = 3000;
    };

    struct Options {
        // The core executable; empty: beside the client, "sing-box.exe" on
        // Windows and "sing-box" elsewhere.
        QString singboxPath;
        // The configuration file; empty: "orvex_singbox_debug.json" beside the
        // executable, or in the per-user application-data folder when that
        // folder cannot be written.
        QString configPath;
        // Public IP echo service, asked with "format=json" through the local proxy.
        QString ipEchoUrl;
        // Loopback ports. The real core is configured for the defaults; tests
        // choose free ports so they can run side by side (the written
        // configuration then carries them).
        quint16 mixedPort = 10808;
        quint16 controllerPort = 9090;
        quint16 pacPort = 17890;
        // Default: the platform's settings through ProcessCommandRunner.
        std::shared_ptr<SystemProxy> systemProxy;
        // At construction: clear system proxy settings that still point at
        // this client's proxy or PAC URL from a run that ended without
        // clearing them.
        bool clearStaleProxyAtStart = true;
        Timings timings;
        // The core's lines echoed to the debug output per second (the rest
        // is counted in one line), and the clock that measures the second
        // (empty: a monotonic one).
        int coreEchoLinesPerSecond = CoreOutputEcho::defaultLinesPerSecond;
        CoreOutputEcho::Clock echoClock;
    };

    // The options of the shipped client: compiled settings, default paths.
    static Options defaultOptions(const BuildSettings &settings);

    explicit TunnelService(Options options, QObject *parent = nullptr);
    ~TunnelService() override;

    TunnelStatus status() const override { return m_status; }
    std::optional<QString> errorMessage() const override { return m_errorMessage; }
    std::optional<Server> currentServer() const override { return m_currentServer; }
    std::optional<QString> publicIp() const override { return m_publicIp; }
    std::optional<QString> statusMessage() const override { return m_statusMessage; }
    std::optional<QDateTime> connectedAt() const override { return m_connectedAt; }
    qint64 uploadRate() const override { return m_uploadRate; }
    qint64 downloadRate() const override { return m_downloadRate; }
    bool usePac() const override { return m_usePac; }
    QStringList recentLogs() const override { return m_logLines; }
    // Tag -> server during an automatic selection, none otherwise.
    std::optional<QMap<QString, Server>> candidates() const { return m_candidates; }

    QString configPath() const { return m_configPath; }
    QString singboxPath() const { return m_singboxPath; }
    bool isSingboxAvailable() const;
    // "127.0.0.1:<mixed port>", the address given to the system and the IP lookup.
    QString localProxyAddress() const;
    QString pacUrl() const;
    // Whether the PAC server is listening now.
    bool isPacServing() const;

    QCoro::Task<void> connect(Server server, ConnectRequest request) override;
    QCoro::Task<void> connectAutoSelect(QList<Server> servers, ConnectRequest request) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<bool> disconnectAndClear(int limitMs = kClearLimitMs) override;
    void dispose() override;

    // TCP connect time in whole milliseconds, or none (failure or time-out).
    static QCoro::Task<std::optional<int>> _tcpPing(QString host, int port, int timeoutMs = 3000);
    // Every server at once; results in the servers' order.
    static QCoro::Task<QList<std::optional<int>>> _pingAll(QList<Server> servers, int timeoutMs = 3000);

private:
    struct ProxyJob {
        enum class Kind { apply, clear, staleCheck };
        Kind kind = Kind::clear;
        quint64 generation = 0;
        bool usePac = false;
        QStringList customDirectRules;
        QStringList customProxyRules;
        QStringList subscriptionProxyRules;
    };

    void notify();
    void setStatus(TunnelStatus status);
    void beginAttempt(const ConnectRequest &request);
    QCoro::Task<void> stopLeftoverCore();
    // Ends whatever runs now (an attempt, a leftover core) and checks that the
    // core exists. False: the connect must not go on (the service may be
    // gone, or a newer connect or disconnect took over while this one waited).
    QCoro::Task<bool> clearTheWay(bool withHint, quint64 ticket);
    // disconnect() without taking over from a connect that waits.
    QCoro::Task<void> endAttempt();
    QString missingCoreText(bool withHint) const;
    QString writeConfig(const Json &document);
    // Removes the core's configuration file (node credentials) once the core
    // has stopped for good; a failure only logs.
    void removeConfigFile();
    QCoro::Task<void> startCore(quint64 generation, int startTimeoutMs);

    void _listenProcess(ChildProcess *process, quint64 generation);
    void _onLine(ChildProcess *process, quint64 generation, const QString &line, const QString &rawLine);
    void _onStartTimeout(quint64 generation);
    void _onProcessDone(ChildProcess *process, quint64 generation);
    void _setError(const QString &message);
    void _killProcess();
    void _cleanup(ChildProcess *process);
    void _onStarted(quint64 generation);

    // Waits `ms`, or less when the connection of `generation` ends first:
    // a disconnect or the service's end leaves no background step sitting
    // out its delay (and holding its timer) after it.
    QCoro::Task<void> _pause(quint64 generation, int ms);
    QCoro::Task<void> _startStatsPolling(quint64 generation);
    void _stopStatsPolling();
    QCoro::Task<void> _fetchCurrentIp(quint64 generation);
    QCoro::Task<void> _pollUrltestSelection(quint64 generation, QMap<QString, Server> candidates);
    bool isCurrentAndConnected(quint64 generation) const;

    void _applySystemProxy();
    void _clearSystemProxy();
    void enqueueProxyJob(ProxyJob job);
    QCoro::Task<void> runProxyJobs();
    QCoro::Task<void> runApply(ProxyJob job);
    QCoro::Task<void> _applyHttpProxy();
    QCoro::Task<void> _applyWindowsProxy();
    QCoro::Task<void> _applyWindowsPac();
    QCoro::Task<void> _clearWindowsProxy();
    QCoro::Task<void> _clearWindowsPac();
    // Clears what the settings read back say points at this client (its
    // local proxy, its PAC URL), nothing else; with `onlyWithoutCore` only
    // while no core of ours runs (the check at start).
    QCoro::Task<void> clearWhatPointsAtUs(bool onlyWithoutCore);
    void closePacServer();
    bool proxyJobsIdle() const { return !m_proxyJobsRunning && m_proxyJobs.isEmpty(); }

    Options m_options;
    std::shared_ptr<SystemProxy> m_systemProxy;
    QString m_singboxPath;
    QString m_configPath;
    quint64 m_generation = 0;
    // Moved on by every connect and disconnect the caller asks for: of the
    // connects waiting for the way to be clear only the latest goes on.
    quint64 m_connectTicket = 0;
    bool m_disposed = false;

    TunnelStatus m_status = TunnelStatus::disconnected;
    std::optional<QString> m_errorMessage;
    std::optional<Server> m_currentServer;
    bool m_usePac = false;
    QStringList m_customProxyRules;
    QStringList m_customDirectRules;
    QStringList m_subscriptionProxyRules;
    PacServer *m_pacServer = nullptr;
    std::optional<QString> m_publicIp;
    std::optional<QString> m_statusMessage;
    std::optional<QMap<QString, Server>> m_candidates;
    std::optional<QDateTime> m_connectedAt;
    qint64 m_uploadRate = 0;
    qint64 m_downloadRate = 0;
    std::optional<HttpCancelToken> m_statsCancel;
    QPointer<ChildProcess> m_process;
    QTimer *m_startTimer = nullptr;
    QStringList m_logLines;
    // New output lines while connected are told with the next notification,
    // at the latest this timer's second after the first of them.
    QTimer *m_linesTold = nullptr;
    // The configuration at configPath is this engine's (removed when its core stops for good).
    bool m_wroteConfig = false;
    CoreOutputEcho m_echo;

    QList<ProxyJob> m_proxyJobs;
    bool m_proxyJobsRunning = false;
    // The system proxy was set by this run since the last full clear.
    bool m_systemProxyApplied = false;

Q_SIGNALS:
    // Internal: a disconnect ended or the system-proxy queue ran empty
    // (disconnectAndClear waits on it).
    void _settled();
};
