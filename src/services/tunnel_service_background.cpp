// TunnelService: automatic selection, the live figures (traffic stream,
// public IP, url-test poll) and the system proxy with the PAC server.

#include "services/tunnel_service.h"

#include "platform/async/signal_wait.h"
#include "platform/errors/exception_text.h"
#include "platform/http/http_client.h"
#include "platform/logging/log_categories.h"
#include "platform/net/tcp_probe.h"
#include "platform/system_proxy/system_proxy.h"
#include "services/pac_server.h"
#include "services/pac_service.h"
#include "services/rule_set_service.h"
#include "services/singbox_config.h"
#include "services/singbox_core.h"
#include "services/traffic_stream_reader.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// The exceptions handed to the system with the HTTP proxy: loopback, the private 10.x and
// 192.168.x ranges, 172.16 to 172.31 one pattern each (the private 172 block, since a wildcard
// only stands for whole octets), and the Windows token "<local>" for host names without a dot.
const QString bypassList =
    QStringLiteral("127.*;10.*;192.168.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
                   "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;<local>");

} // namespace

// ---- automatic selection ----------------------------------------------------

QCoro::Task<std::optional<int>> TunnelService::_tcpPing(QString host, int port, int timeoutMs)
{
    // TcpProbe answers in qint64 milliseconds, or none on failure or time-out; the value is
    // narrowed to int, and a time inside a timeout of a few seconds fits, e.g. 37 stays 37.
    const std::optional<qint64> ms = co_await TcpProbe::connectMs(host, port, timeoutMs);
    co_return ms ? std::optional<int>(int(*ms)) : std::nullopt;
}

// Because every probe runs at once, the whole call takes about as long as the slowest probe (at
// most about timeoutMs), not the sum of all of them.
QCoro::Task<QList<std::optional<int>>> TunnelService::_pingAll(QList<Server> servers, int timeoutMs)
{
    // All started before the first is awaited: they run side by side.
    std::vector<QCoro::Task<std::optional<int>>> pings;
    pings.reserve(size_t(servers.size()));
    for (const Server &server : std::as_const(servers))
        pings.push_back(_tcpPing(server.host, server.port, timeoutMs));
    QList<std::optional<int>> results;
    results.reserve(servers.size());
    // Awaiting in list order, whatever order the probes finish in, keeps results[i] paired with
    // servers[i].
    for (auto &ping : pings) {
        const std::optional<int> result = co_await std::move(ping);
        results.append(result);
    }
    co_return results;
}

QCoro::Task<void> TunnelService::connectAutoSelect(QList<Server> servers, ConnectRequest request)
{
    // After each co_await the service may have been destroyed; self turns null then, and it is
    // checked before any member is touched.
    QPointer<TunnelService> self(this);
    try {
        if (m_disposed)
            co_return;
        // The ticket is taken before the first await, so a connect or disconnect asked later moves
        // m_connectTicket past it and clearTheWay then stops this one.
        const quint64 ticket = ++m_connectTicket;
        // An empty list fails at once without clearing the way, but the ticket has already moved
        // on, so an older connect still waiting will not go on either.
        if (servers.isEmpty()) {
            _setError(QStringLiteral("节点列表为空"));
            // A core still running would be left without its proxy settings.
            _killProcess();
            co_return;
        }
        // No error is set here: a newer connect or disconnect now owns the state.
        if (!co_await clearTheWay(false, ticket))
            co_return;
        beginAttempt(request);
        m_statusMessage = QStringLiteral("正在筛选最优节点…");
        notify();
        // The attempt's generation as beginAttempt left it; every later step compares against it
        // to see whether this attempt is still the current one.
        const quint64 generation = m_generation;
        // A null string means no exception; an exception whose text is empty still counts as a
        // failure, because assigning makes the string non-null.
        QString failure;
        try {
            // Nodes the core cannot run would break the whole url-test group.
            QList<Server> runnable;
            for (const Server &server : std::as_const(servers))
                if (SingboxConfig::isRunnable(server))
                    runnable << server;
            // When no node is runnable the full list is kept, so the attempt still goes on and any
            // failure is reported by the core start.
            if (!runnable.isEmpty())
                servers = runnable;
            const QList<std::optional<int>> times = co_await _pingAll(servers, m_options.timings.pingTimeoutMs);
            // The user disconnected (or connected elsewhere) while the pings ran.
            if (!self || generation != m_generation || m_status != TunnelStatus::connecting)
                co_return;
            // Order puts reachable servers first by rising time and unreachable ones last; the
            // stable sort keeps list order among equal times and among the unreachable. Example:
            // times [none, 40, 12, none] give order [2, 1, 0, 3].
            QList<int> order(servers.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&times](int a, int b) {
                if (times[a].has_value() != times[b].has_value())
                    return times[a].has_value();
                return times[a].has_value() && *times[a] < *times[b];
            });
            QList<Server> chosen;
            QMap<QString, Server> candidates;
            // At most SingboxCore::maxCandidates are chosen; when too few answered, unreachable
            // ones fill the rest. The poll later maps the core's selected tag back to a server
            // through this tag map.
            for (int i = 0; i < qMin(int(order.size()), SingboxCore::maxCandidates); ++i) {
                chosen << servers.at(order.at(i));
                candidates.insert(SingboxCore::candidateTag(i), servers.at(order.at(i)));
            }
            // Set while the selection is open; _pollUrltestSelection resets it once a member is
            // known.
            m_candidates = candidates;
            m_statusMessage = QStringLiteral("已找到 %1 个候选，连接中…").arg(chosen.size());
            notify();

            const Json document = SingboxConfig::buildAutoSelectDocument(chosen, request);
            writeConfig(document);
            // The start limit here is autoSelectStartTimeoutMs (15000 by default) rather than
            // startTimeoutMs (10000).
            co_await startCore(generation, m_options.timings.autoSelectStartTimeoutMs);
        } catch (const std::exception &e) {
            failure = exceptionText(e);
        }
        // A failure is reported only while this attempt is still current, so a newer attempt's
        // error or status is never overwritten.
        if (!failure.isNull() && self && generation == m_generation)
            _setError(QStringLiteral("自动选择节点失败：") + failure);
    } catch (const std::exception &e) {
        // The outer catch only logs, so the coroutine never throws to its caller.
        qCDebug(lcTunnel).noquote() << "[tunnel] automatic selection failed:" << exceptionText(e);
    }
}

QCoro::Task<void> TunnelService::_pollUrltestSelection(quint64 generation, QMap<QString, Server> candidates)
{
    QPointer<TunnelService> self(this);
    try {
        if (candidates.isEmpty())
            co_return;
        // The controller's entry for the outbound tagged "proxy"; its "now" field names the group
        // member in use.
        const QString url = QStringLiteral("http://127.0.0.1:%1/proxies/proxy").arg(m_options.controllerPort);
        const Timings timings = m_options.timings;
        // With the defaults that is up to 20 tries 500 ms apart, each request limited to 2000 ms.
        for (int attempt = 0; attempt < timings.pollAttempts; ++attempt) {
            // _pause returns early when the generation moves on; the check below then leaves.
            co_await _pause(generation, timings.pollIntervalMs);
            if (!self || !isCurrentAndConnected(generation))
                co_return;
            HttpClientOptions options;
            options.connectTimeoutMs = timings.pollTimeoutMs;
            options.receiveTimeoutMs = timings.pollTimeoutMs;
            options.direct = true;
            HttpClient client(options);
            QString now;
            try {
                HttpRequest request;
                request.path = url;
                const HttpResponse response = co_await client.send(request);
                if (response.statusCode == 200) {
                    // This parse does not throw on malformed text; its result is then not an
                    // object, so a bad body just leads to the next attempt.
                    const Json body = Json::parse(response.body.constData(),
                                                  response.body.constData() + response.body.size(), nullptr, false);
                    if (body.is_object() && body.contains("now") && body.at("now").is_string())
                        now = QString::fromStdString(body.at("now").get<std::string>());
                }
            } catch (const std::exception &) {
                // Next attempt.
            }
            // Checked again because the request may have outlived a disconnect or a newer connect.
            if (!self || !isCurrentAndConnected(generation))
                co_return;
            // A "now" that is empty or names no candidate means the group has not settled yet;
            // polling goes on.
            if (!now.isEmpty() && candidates.contains(now)) {
                m_currentServer = candidates.value(now);
                m_candidates.reset();
                qCDebug(lcTunnel).noquote() << "[tunnel] url-test selected " + now + " (" + m_currentServer->name + ")";
                notify();
                co_return;
            }
        }
        // After every attempt fails, the first entry of m_candidates is taken: the tag of index 0,
        // which holds the fastest-pinged server. This needs only the generation to match, not a
        // connected status.
        if (self && generation == m_generation && m_candidates && !m_candidates->isEmpty()) {
            m_currentServer = m_candidates->first();
            m_candidates.reset();
            notify();
        }
    } catch (const std::exception &e) {
        qCDebug(lcTunnel).noquote() << "[tunnel] url-test poll failed:" << exceptionText(e);
    }
}

// ---- live figures -----------------------------------------------------------

QCoro::Task<void> TunnelService::_pause(quint64 generation, int ms)
{
    QPointer<TunnelService> self(this);
    QElapsedTimer clock;
    clock.start();
    // Each changed() wakes the wait early; if the generation is unchanged it waits out only the
    // rest. Example: ms 800, a change at 300 ms, then 500 ms more.
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
        // Every change of status is announced; the one that ends this
        // connection (or the end of the service) ends the wait.
        co_await waitForSignal(this, &TunnelServiceBase::changed, std::chrono::milliseconds(left));
        if (!self || m_disposed || generation != m_generation)
            co_return;
    }
}

bool TunnelService::isCurrentAndConnected(quint64 generation) const
{
    // False once disposed, for another attempt, or for any status other than connected, e.g. while
    // still connecting.
    return !m_disposed && generation == m_generation && m_status == TunnelStatus::connected;
}

QCoro::Task<void> TunnelService::_startStatsPolling(quint64 generation)
{
    QPointer<TunnelService> self(this);
    try {
        co_await _pause(generation, m_options.timings.statsDelayMs);
        if (!self || !isCurrentAndConnected(generation))
            co_return;
        // Ends any earlier stream first, so at most one stream's token is held in m_statsCancel.
        _stopStatsPolling();
        HttpCancelToken cancel;
        // The stored token is what _stopStatsPolling cancels, which ends the stream below with a
        // Cancelled error.
        m_statsCancel = cancel;
        HttpClientOptions options;
        options.connectTimeoutMs = m_options.timings.statsConnectTimeoutMs;
        options.direct = true;
        HttpClient client(options);
        HttpRequest request;
        request.path = QStringLiteral("http://127.0.0.1:%1/traffic").arg(m_options.controllerPort);
        request.cancelToken = cancel;
        // Shared so that every chunk of the stream goes through the same reader, whichever copy of
        // the callback runs.
        auto reader = std::make_shared<TrafficStreamReader>();
        // Records whether any data came, so that a stream that worked and later broke is not
        // logged as a failure.
        auto received = std::make_shared<bool>(false);
        // Told as they come, and only when they differ: an idle tunnel's
        // stream of zeros wakes no screen.
        const std::function<void(const QByteArray &)> onData = [self, generation, reader,
                                                                received](const QByteArray &data) {
            *received = true;
            if (!self || !self->isCurrentAndConnected(generation))
                return;
            // first is the upload rate, second the download rate, in bytes per second.
            const auto rates = reader->take(data);
            if (rates && (rates->first != self->m_uploadRate || rates->second != self->m_downloadRate)) {
                self->m_uploadRate = rates->first;
                self->m_downloadRate = rates->second;
                self->notify();
            }
        };
        QString failure;
        try {
            co_await client.stream(request, onData);
        } catch (const HttpError &e) {
            // Cancellation is the normal end and leaves failure null, so the coroutine returns
            // quietly.
            if (e.kind() != HttpErrorKind::Cancelled)
                failure = e.toString();
        }
        // A stream that ended without error, or one for another attempt, leaves the rates as they
        // are.
        if (failure.isNull() || !self || generation != m_generation)
            co_return;
        if (!*received)
            qCDebug(lcTunnel).noquote() << "[tunnel] stats polling failed: " + failure;
        // After a failure the last rates would stay on screen; they are zeroed, and changed()
        // fires only if they were not zero already.
        if (m_uploadRate != 0 || m_downloadRate != 0) {
            m_uploadRate = 0;
            m_downloadRate = 0;
            notify();
        }
    } catch (const std::exception &e) {
        qCDebug(lcTunnel).noquote() << "[tunnel] stats polling failed: " + exceptionText(e);
    }
}

void TunnelService::_stopStatsPolling()
{
    if (m_statsCancel) {
        // Resetting the optional makes a second call do nothing.
        m_statsCancel->cancel();
        m_statsCancel.reset();
    }
}

QCoro::Task<void> TunnelService::_fetchCurrentIp(quint64 generation)
{
    QPointer<TunnelService> self(this);
    try {
        co_await _pause(generation, m_options.timings.ipDelayMs);
        if (!self || !isCurrentAndConnected(generation))
            co_return;
        HttpClientOptions options;
        options.connectTimeoutMs = m_options.timings.ipTimeoutMs;
        options.receiveTimeoutMs = m_options.timings.ipTimeoutMs;
        // The request goes through the local mixed port, so the address reported is the one the
        // tunnel exits from.
        options.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_options.mixedPort);
        HttpClient client(options);
        HttpRequest request;
        request.path = m_options.ipEchoUrl;
        request.query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
        std::optional<QString> ip;
        try {
            const HttpResponse response = co_await client.send(request);
            if (response.statusCode == 200) {
                const Json body = parseJson(response.body);
                if (body.is_object() && body.contains("ip") && body.at("ip").is_string())
                    ip = QString::fromStdString(body.at("ip").get<std::string>());
            }
        } catch (const std::exception &e) {
            qCDebug(lcTunnel).noquote() << "[tunnel] IP fetch failed: " + exceptionText(e);
        }
        // Only the attempt that asked may take the answer.
        if (!self || !isCurrentAndConnected(generation))
            co_return;
        // A failed lookup stores none, which also clears an IP shown earlier for this attempt.
        m_publicIp = ip;
        notify();
    } catch (const std::exception &e) {
        qCDebug(lcTunnel).noquote() << "[tunnel] IP fetch failed: " + exceptionText(e);
    }
}

// ---- system proxy and PAC server ----------------------------------------------

void TunnelService::_applySystemProxy()
{
    ProxyJob job;
    job.kind = ProxyJob::Kind::apply;
    // Generation, PAC switch and rules are copied now, so changes made after queueing do not alter
    // this job.
    job.generation = m_generation;
    job.usePac = m_usePac;
    job.customDirectRules = m_customDirectRules;
    job.customProxyRules = m_customProxyRules;
    job.subscriptionProxyRules = m_subscriptionProxyRules;
    enqueueProxyJob(job);
}

void TunnelService::_clearSystemProxy()
{
    // The PAC server closes at once; the settings themselves are cleared when the queued job runs.
    closePacServer();
    ProxyJob job;
    job.kind = ProxyJob::Kind::clear;
    job.generation = m_generation;
    enqueueProxyJob(job);
}

void TunnelService::closePacServer()
{
    if (!m_pacServer)
        return;
    // The pointer is cleared after closing, so a second call returns at the check above.
    m_pacServer->close();
    m_pacServer->deleteLater();
    m_pacServer = nullptr;
}

void TunnelService::enqueueProxyJob(ProxyJob job)
{
    // One sequence at a time, in the order asked: a clear asked after an
    // apply always runs after it, so it wins.
    m_proxyJobs.append(job);
    // runProxyJobs is not awaited: it runs up to its first suspension and returns; jobs appended
    // later are taken by its loop.
    if (!m_proxyJobsRunning)
        runProxyJobs();
}

QCoro::Task<void> TunnelService::runProxyJobs()
{
    QPointer<TunnelService> self(this);
    m_proxyJobsRunning = true;
    while (self && !m_proxyJobs.isEmpty()) {
        // Taken by value before any await, so appends to the queue during the job cannot disturb
        // it.
        const ProxyJob job = m_proxyJobs.takeFirst();
        try {
            switch (job.kind) {
            case ProxyJob::Kind::apply:
                // Applying for an attempt that is over would only be undone.
                if (job.generation == m_generation && m_status == TunnelStatus::connected)
                    co_await runApply(job);
                break;
            case ProxyJob::Kind::clear:
                // What this run set is taken back; otherwise (a failure
                // before anything was set) only what points at us: a proxy
                // the user set up stays on.
                if (m_systemProxyApplied) {
                    co_await _clearWindowsProxy();
                    if (self)
                        co_await _clearWindowsPac();
                    if (self)
                        m_systemProxyApplied = false;
                } else {
                    co_await clearWhatPointsAtUs(false);
                }
                break;
            // The check at construction: it clears only while no core of this service is starting
            // or running.
            case ProxyJob::Kind::staleCheck: co_await clearWhatPointsAtUs(true); break;
            }
        } catch (const std::exception &e) {
            // A failing job is logged and the loop moves on to the next one.
            qCDebug(lcTunnel).noquote() << "[tunnel] system proxy step failed:" << exceptionText(e);
        }
    }
    // _settled fires only once the queue is empty; if the service is gone, nothing is reset or
    // emitted.
    if (self) {
        m_proxyJobsRunning = false;
        Q_EMIT _settled();
    }
}

QCoro::Task<void> TunnelService::runApply(ProxyJob job)
{
    QPointer<TunnelService> self(this);
    // Set before any await, so a clear queued behind this job takes back both the proxy and the
    // PAC setting even if this apply stops early or fails.
    m_systemProxyApplied = true;
    if (!job.usePac) {
        co_await _applyHttpProxy();
        co_return;
    }
    bool fallBack = false;
    try {
        const std::optional<QString> pacFile = co_await RuleSetService::localPacProxyFile();
        // If the attempt ended during the await, no PAC server is started and no setting is made.
        if (!self || job.generation != m_generation || m_status != TunnelStatus::connected)
            co_return;
        const QString script = co_await PacService::buildPacContent(job.customDirectRules, job.customProxyRules,
                                                                    pacFile, job.subscriptionProxyRules);
        if (!self || job.generation != m_generation || m_status != TunnelStatus::connected)
            co_return;
        // Any earlier PAC server is closed before a new one listens on the same port.
        closePacServer();
        m_pacServer = new PacServer(this);
        m_pacServer->listen(script, m_options.pacPort);
        qCDebug(lcTunnel).noquote() << "[tunnel] PAC HTTP server → " + pacUrl();
    } catch (const std::exception &e) {
        // Any failure while building or serving the script falls back to the plain HTTP proxy.
        qCDebug(lcTunnel).noquote() << "[tunnel] PAC apply failed, falling back to HTTP proxy: " + exceptionText(e);
        fallBack = true;
    }
    if (!self)
        co_return;
    if (fallBack) {
        closePacServer();
        co_await _applyHttpProxy();
    } else {
        co_await _applyWindowsPac();
    }
}

QCoro::Task<void> TunnelService::_applyHttpProxy() { co_await _applyWindowsProxy(); }

QCoro::Task<void> TunnelService::_applyWindowsProxy()
{
    const std::shared_ptr<SystemProxy> proxy = m_systemProxy;
    const QString server = localProxyAddress();
    const QString bypass = bypassList;
    try {
        // Only SystemProxyError is caught here; other exceptions reach runProxyJobs, which logs
        // them.
        co_await proxy->setHttpProxy(server, bypass);
        qCDebug(lcTunnel).noquote() << "[tunnel] Windows system proxy set → " + server;
    } catch (const SystemProxyError &e) {
        qCDebug(lcTunnel).noquote() << "[tunnel] Windows proxy set failed: " + e.message();
    }
}

QCoro::Task<void> TunnelService::_applyWindowsPac()
{
    const std::shared_ptr<SystemProxy> proxy = m_systemProxy;
    const QString url = pacUrl();
    try {
        co_await proxy->setPac(url);
        qCDebug(lcTunnel).noquote() << "[tunnel] Windows PAC proxy set → " + url;
    } catch (const SystemProxyError &e) {
        qCDebug(lcTunnel).noquote() << "[tunnel] Windows PAC set failed: " + e.message();
    }
}

QCoro::Task<void> TunnelService::_clearWindowsProxy()
{
    const std::shared_ptr<SystemProxy> proxy = m_systemProxy;
    try {
        co_await proxy->disableProxy();
        qCDebug(lcTunnel).noquote() << "[tunnel] Windows system proxy cleared";
    } catch (const SystemProxyError &e) {
        qCDebug(lcTunnel).noquote() << "[tunnel] Windows proxy clear failed: " + e.message();
    }
}

QCoro::Task<void> TunnelService::_clearWindowsPac()
{
    const std::shared_ptr<SystemProxy> proxy = m_systemProxy;
    // Errors are not caught here; when called from runProxyJobs its catch logs them.
    co_await proxy->removePac();
}

QCoro::Task<void> TunnelService::clearWhatPointsAtUs(bool onlyWithoutCore)
{
    QPointer<TunnelService> self(this);
    const std::shared_ptr<SystemProxy> proxy = m_systemProxy;
    const SystemProxyState state = co_await proxy->readCurrent();
    // When the settings cannot be read, nothing is cleared.
    if (!self || !state.readable)
        co_return;
    // At start, only while no core of ours runs: then nothing here can be answering.
    if (onlyWithoutCore && (m_process || m_status == TunnelStatus::connecting || m_status == TunnelStatus::connected))
        co_return;
    const bool httpIsOurs = state.proxyEnabled && state.proxyServer == localProxyAddress();
    // The PAC URL is compared whether or not the HTTP proxy is enabled.
    const bool pacIsOurs = state.autoConfigUrl == pacUrl();
    if (!httpIsOurs && !pacIsOurs)
        co_return;
    qCDebug(lcTunnel).noquote() << "[tunnel] system proxy points at this client while no core of it answers; clearing";
    if (httpIsOurs)
        co_await _clearWindowsProxy();
    if (pacIsOurs && self)
        co_await _clearWindowsPac();
}
