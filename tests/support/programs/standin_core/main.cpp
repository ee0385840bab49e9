// Stand-in for the sing-box core, for tests: `standin_core run -c <path>`.
//
// It reads the configuration and refuses it the way the real core does (a
// FATAL line on its log channel, exit code 1: an unknown key, or a value the
// core cannot start with), binds the mixed inbound and the
// control interface from the configuration, prints the real core's log lines
// (start line, connection lines) and forwards real traffic directly.
//
// Scenarios come from the environment (all optional):
//   STANDIN_CORE_LOG_CHANNEL   "stderr" (default, as the real core) or "stdout"
//   STANDIN_CORE_SCENARIO      "normal" (default); "no_start" (binds, logs, never
//                              prints a start line); "garbage" (prints undecodable
//                              lines, never starts); "exit_early" (FATAL line,
//                              exit 1 before the start); "exit_after_start" (starts,
//                              then an ERROR line and exit 2)
//   STANDIN_CORE_START_DELAY_MS  wait before binding and starting
//   STANDIN_CORE_EXIT_AFTER_MS   delay for exit_after_start (default 300)
//   STANDIN_CORE_PRE_LINES     text printed as-is, line by line, before anything else
//   STANDIN_CORE_START_LINE    printed in place of the start lines
//   STANDIN_CORE_FATAL         message of the exit_early FATAL line
//   STANDIN_CORE_UNTERMINATED  "1": the last line before an exit has no line break
//   STANDIN_CORE_IGNORE_TERM   "1": the termination signal is ignored
//   STANDIN_CORE_URLTEST       "settle" (default) or "never": `now` of the url-test group
//   STANDIN_CORE_URLTEST_AFTER polls answered with an empty `now` first (default 2)
//   STANDIN_CORE_URLTEST_NOW   the member reported once settled (default: the first)
//   STANDIN_CORE_TRAFFIC_GARBAGE "1": malformed lines in the traffic stream
//   STANDIN_CORE_TRAFFIC_INTERVAL_MS  time between two traffic-stream lines (default 1000)
//   STANDIN_CORE_TRAFFIC_NUMBERED "1": a stream line's "up" is its number in that stream
//                              (1, 2, ...), so its reader can tell how many lines it got
//   STANDIN_CORE_TRAFFIC_REPEAT  with NUMBERED: each number on this many lines in a row
//                              (default 1), so the same figures come again
//   STANDIN_CORE_ALLOW_REMOTE  "1": forward to non-loopback destinations too
//   STANDIN_CORE_RECORD        file to which "start <pid>" and "exit <pid> <code>" are appended
//
// Listening addresses other than loopback ("0.0.0.0" with LAN sharing) are
// bound on 127.0.0.1 instead: tests never listen beyond the machine.

#include "clash_api.h"
#include "mixed_inbound.h"
#include "standin_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>

#include "support/singbox_schema.h"
#include "support/singbox_start_checks.h"

using Json = nlohmann::ordered_json;

namespace {

volatile std::sig_atomic_t s_terminate = 0;

extern "C" void onTerminate(int) { s_terminate = 1; }

QString env(const char *name, const QString &fallback = {})
{
    const QByteArray value = qgetenv(name);
    return value.isNull() ? fallback : QString::fromUtf8(value);
}

bool envFlag(const char *name) { return qgetenv(name) == "1"; }

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

void record(const QString &line)
{
    const QString path = env("STANDIN_CORE_RECORD");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(line.toUtf8() + '\n');
}

[[noreturn]] void quit(int code)
{
    record(QStringLiteral("exit %1 %2").arg(QCoreApplication::applicationPid()).arg(code));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

[[noreturn]] void fatal(const QString &message)
{
    StandinLog::fatalEarly(message, !envFlag("STANDIN_CORE_UNTERMINATED"));
    quit(1);
}

// "host:port" as the configuration writes it ("[::1]:9090" for IPv6).
bool splitHostPort(const QString &text, QString *host, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    *port = text.mid(colon + 1).toUShort(&ok);
    *host = text.left(colon);
    if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']')))
        *host = host->mid(1, host->size() - 2);
    return ok;
}

QHostAddress bindAddress(const QString &host)
{
    const QHostAddress address(host);
    if (address.isNull() || !address.isLoopback())
        return QHostAddress(QHostAddress::LocalHost);
    return address;
}

QString str(const Json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || !object.at(key).is_string())
        return {};
    return QString::fromStdString(object.at(key).get<std::string>());
}

QString outboundLabel(const Json &outbounds, const QString &tag)
{
    for (const Json &outbound : outbounds)
        if (str(outbound, "tag") == tag)
            return QStringLiteral("%1[%2]").arg(str(outbound, "type"), tag);
    return {};
}

QByteArray garbageLine()
{
    QByteArray line;
    auto *random = QRandomGenerator::global();
    const int length = 8 + int(random->bounded(40));
    for (int i = 0; i < length; ++i) {
        switch (random->bounded(6)) {
        case 0:
            line += "\x1b[3";
            line += char('0' + random->bounded(8));
            line += 'm';
            break;
        case 1: line += char(0x80 + random->bounded(0x40)); break; // stray continuation byte
        case 2: line += char(0xC0 + random->bounded(0x20)); break; // truncated lead byte
        default: line += char('#' + random->bounded(10)); break;
        }
    }
    return line;
}

class Core : public QObject {
public:
    Core(QString configPath, Json config) : m_configPath(std::move(configPath)), m_config(std::move(config)) {}

    void start()
    {
        const QString scenario = env("STANDIN_CORE_SCENARIO", QStringLiteral("normal"));
        if (scenario == QLatin1String("exit_early"))
            fatal(env("STANDIN_CORE_FATAL",
                      QStringLiteral("start service: initialize outbound[0]: parse uuid: invalid UUID length: 3")));
        if (scenario == QLatin1String("garbage")) {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [] { StandinLog::raw(garbageLine()); });
            timer->start(100);
            return;
        }
        bind();
        if (scenario == QLatin1String("no_start")) {
            StandinLog::info(QStringLiteral("network: updated default interface lo, index 1"));
            StandinLog::warn(QStringLiteral("router: waiting for the default interface"));
            return;
        }
        const QString startLine = env("STANDIN_CORE_START_LINE");
        if (!startLine.isNull()) {
            StandinLog::raw(startLine.toUtf8());
        } else {
            StandinLog::info(
                QStringLiteral("inbound/mixed[%1]: tcp server started at %2").arg(m_mixedTag, m_mixedAddress));
            if (!m_controllerAddress.isEmpty())
                StandinLog::info(QStringLiteral("clash-api: restful api listening at %1").arg(m_controllerAddress));
            StandinLog::info(QStringLiteral("sing-box started (0.05s)"));
        }
        if (scenario == QLatin1String("exit_after_start")) {
            QTimer::singleShot(envInt("STANDIN_CORE_EXIT_AFTER_MS", 300), this, [] {
                StandinLog::write(StandinLog::Level::Error,
                                  QStringLiteral("router: fatal error: connection table corrupted"),
                                  !envFlag("STANDIN_CORE_UNTERMINATED"));
                quit(2);
            });
        }
    }

private:
    void bind()
    {
        const Json &inbounds = m_config.contains("inbounds") ? m_config.at("inbounds") : Json::array();
        const Json &outbounds = m_config.contains("outbounds") ? m_config.at("outbounds") : Json::array();
        const Json route = m_config.value("route", Json::object());
        QString finalTag = str(route, "final");
        if (finalTag.isEmpty() && !outbounds.empty())
            finalTag = str(outbounds.at(0), "tag");

        ClashApi::Options api;
        api.neverSettle = env("STANDIN_CORE_URLTEST") == QLatin1String("never");
        api.emptyPolls = envInt("STANDIN_CORE_URLTEST_AFTER", 2);
        api.garbageTraffic = envFlag("STANDIN_CORE_TRAFFIC_GARBAGE");
        api.numberedTraffic = envFlag("STANDIN_CORE_TRAFFIC_NUMBERED");
        api.trafficIntervalMs = envInt("STANDIN_CORE_TRAFFIC_INTERVAL_MS", 1000);
        api.trafficRepeat = envInt("STANDIN_CORE_TRAFFIC_REPEAT", 1);
        QString finalLabel = outboundLabel(outbounds, finalTag);
        for (const Json &outbound : outbounds) {
            if (str(outbound, "type") != QLatin1String("urltest"))
                continue;
            api.groupTag = str(outbound, "tag");
            for (const Json &member : outbound.value("outbounds", Json::array()))
                if (member.is_string())
                    api.groupMembers.append(QString::fromStdString(member.get<std::string>()));
            api.settleOn = env("STANDIN_CORE_URLTEST_NOW", api.groupMembers.value(0));
            if (api.groupTag == finalTag && !api.settleOn.isEmpty())
                finalLabel = outboundLabel(outbounds, api.settleOn);
            break;
        }
        if (finalLabel.isEmpty())
            finalLabel = QStringLiteral("direct[direct]");

        for (const Json &inbound : inbounds) {
            if (str(inbound, "type") != QLatin1String("mixed"))
                continue;
            m_mixedTag = str(inbound, "tag");
            const QString listen =
                str(inbound, "listen").isEmpty() ? QStringLiteral("127.0.0.1") : str(inbound, "listen");
            const int port = inbound.value("listen_port", 0);
            auto *mixed = new MixedInbound(m_mixedTag, outboundLabel(outbounds, QStringLiteral("direct")), finalLabel,
                                           envFlag("STANDIN_CORE_ALLOW_REMOTE"), &m_counter, this);
            QString error;
            const QHostAddress address = bindAddress(listen);
            m_mixedAddress = QStringLiteral("%1:%2").arg(listen).arg(port);
            if (!mixed->listen(address, quint16(port), &error))
                fatal(QStringLiteral(
                          "start service: start inbound/mixed[%1]: listen tcp %2: bind: address already in use")
                          .arg(m_mixedTag, m_mixedAddress));
            break;
        }

        const Json experimental = m_config.value("experimental", Json::object());
        const Json clash = experimental.value("clash_api", Json::object());
        m_controllerAddress = str(clash, "external_controller");
        if (!m_controllerAddress.isEmpty()) {
            QString host;
            quint16 port = 0;
            if (!splitHostPort(m_controllerAddress, &host, &port))
                fatal(QStringLiteral("start service: start clash-server: parse external_controller: %1")
                          .arg(m_controllerAddress));
            auto *controller = new ClashApi(api, &m_counter, this);
            QString error;
            if (!controller->listen(bindAddress(host), port, &error))
                fatal(QStringLiteral("start service: start clash-server: listen tcp %1: bind: address already in use")
                          .arg(m_controllerAddress));
        }
    }

    QString m_configPath;
    Json m_config;
    TrafficCounter m_counter;
    QString m_mixedTag = QStringLiteral("mixed-in");
    QString m_mixedAddress;
    QString m_controllerAddress;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StandinLog::setToStdout(env("STANDIN_CORE_LOG_CHANNEL") == QLatin1String("stdout"));
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("version")) {
        StandinLog::raw("sing-box version 1.12.0 (stand-in)");
        return 0;
    }
    if (args.size() != 3 || args.at(0) != QLatin1String("run") || args.at(1) != QLatin1String("-c")) {
        StandinLog::raw("Usage: sing-box run -c <config path>");
        return 1;
    }
    record(QStringLiteral("start %1").arg(QCoreApplication::applicationPid()));

    if (envFlag("STANDIN_CORE_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    else
        std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [] {
        if (s_terminate)
            quit(0);
    });
    signalWatch.start(20);

    const QString preLines = env("STANDIN_CORE_PRE_LINES");
    if (!preLines.isEmpty())
        for (const QString &line : preLines.split(QLatin1Char('\n')))
            StandinLog::raw(line.toUtf8());

    const QString path = args.at(2);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fatal(QStringLiteral("read config at %1: open %1: no such file or directory").arg(path));
    Json config;
    try {
        config = Json::parse(file.readAll().toStdString());
    } catch (const Json::exception &e) {
        fatal(QStringLiteral("decode config at %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    if (!config.is_object())
        fatal(QStringLiteral("decode config at %1: json: cannot unmarshal into Go value of type option._Options")
                  .arg(path));
    // The real core refuses any key it does not know and names the first; the
    // stand-in refuses what any release the client supports would refuse.
    QStringList unknown;
    for (SingboxRelease release : singboxReleases) {
        unknown = singboxUnknownKeys(config, release);
        if (!unknown.isEmpty())
            break;
    }
    if (!unknown.isEmpty()) {
        const QString first = unknown.first();
        const QString field = first.section(QLatin1Char('.'), -1);
        fatal(QStringLiteral("decode config at %1: %2: json: unknown field \"%3\"").arg(path, first, field));
    }
    // Values the core cannot take stop it as it creates the outbounds.
    if (const QStringList refused = singboxStartRefusals(config); !refused.isEmpty())
        fatal(QStringLiteral("start service: initialize %1").arg(refused.first()));

    Core core(path, config);
    const int delay = envInt("STANDIN_CORE_START_DELAY_MS", 0);
    QTimer::singleShot(delay, &core, [&core] { core.start(); });
    return app.exec();
}
