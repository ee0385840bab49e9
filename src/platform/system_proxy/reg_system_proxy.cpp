/*
 * Changes the current user's Internet settings by running reg.exe through the CommandRunner with
 * argument lists built by the static helpers. Each write operation hands an ordered list of
 * commands to runAll, which throws at the first command that could not be started. readCurrent
 * runs one "reg query" per value and parses its text output.
 */
#include "platform/system_proxy/reg_system_proxy.h"

#include "platform/process/command_runner.h"

#include <QRegularExpression>

#include <optional>

const QString RegSystemProxy::internetSettingsKey =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

RegSystemProxy::RegSystemProxy(std::shared_ptr<CommandRunner> runner, QString regPath)
    : m_runner(std::move(runner)), m_regPath(std::move(regPath))
{
}

QStringList RegSystemProxy::deletePacArguments()
{
    // /f answers reg's confirmation prompt, so no command waits for input; on add it overwrites an
    // existing value.
    return {QStringLiteral("delete"), internetSettingsKey, QStringLiteral("/v"), QStringLiteral("AutoConfigURL"),
            QStringLiteral("/f")};
}

QStringList RegSystemProxy::proxyEnableArguments(bool on)
{
    return {QStringLiteral("add"), internetSettingsKey,
            QStringLiteral("/v"),  QStringLiteral("ProxyEnable"),
            QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
            QStringLiteral("/d"),  on ? QStringLiteral("1") : QStringLiteral("0"),
            QStringLiteral("/f")};
}

QStringList RegSystemProxy::proxyServerArguments(const QString &server)
{
    return {QStringLiteral("add"), internetSettingsKey,      QStringLiteral("/v"), QStringLiteral("ProxyServer"),
            QStringLiteral("/t"),  QStringLiteral("REG_SZ"), QStringLiteral("/d"), server,
            QStringLiteral("/f")};
}

QStringList RegSystemProxy::bypassArguments(const QString &bypass)
{
    return {QStringLiteral("add"), internetSettingsKey,      QStringLiteral("/v"), QStringLiteral("ProxyOverride"),
            QStringLiteral("/t"),  QStringLiteral("REG_SZ"), QStringLiteral("/d"), bypass,
            QStringLiteral("/f")};
}

QStringList RegSystemProxy::pacUrlArguments(const QString &url)
{
    return {QStringLiteral("add"), internetSettingsKey,      QStringLiteral("/v"), QStringLiteral("AutoConfigURL"),
            QStringLiteral("/t"),  QStringLiteral("REG_SZ"), QStringLiteral("/d"), url,
            QStringLiteral("/f")};
}

QStringList RegSystemProxy::queryArguments(const QString &valueName)
{
    return {QStringLiteral("query"), internetSettingsKey, QStringLiteral("/v"), valueName};
}

std::optional<QString> RegSystemProxy::parseQueryValue(const QString &output, const QString &valueName)
{
    // "    ProxyServer    REG_SZ    127.0.0.1:10808"; the data may hold spaces.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+)\\s+(REG_\\w+)\\s*(.*)$"));
    // The first line naming the value, compared case-insensitively, wins. Capture 3 is the data
    // after the type, and trimming drops a trailing \r; a value with empty data gives an empty
    // string, not std::nullopt.
    for (const QString &text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch() || match.captured(1).compare(valueName, Qt::CaseInsensitive) != 0)
            continue;
        return match.captured(3).trimmed();
    }
    return std::nullopt;
}

QCoro::Task<void> RegSystemProxy::runAll(QList<QStringList> commands, bool firstMayFail)
{
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QStringList arguments = commands.at(i);
        // With firstMayFail, the first command is skipped when reg.exe has no path and its failure
        // to start is ignored; any other command without a path throws instead of running.
        const bool mayFail = i == 0 && firstMayFail;
        if (m_regPath.isEmpty()) {
            if (mayFail)
                continue;
            throw SystemProxyError(QStringLiteral("reg.exe not found"));
        }
        // Only a command that cannot be run counts as a failure; its exit
        // code is not looked at.
        const CommandResult result = co_await m_runner->run(m_regPath, arguments);
        // The message names the verb and the value name, arguments 0 and 3, as in "reg add
        // ProxyEnable: ...".
        if (!result.ran() && !mayFail)
            throw SystemProxyError(
                QStringLiteral("reg %1 %2: %3").arg(arguments.value(0), arguments.value(3), result.errorText));
    }
}

// Gives std::nullopt when the query command did not succeed, or when no output line names the
// value.
QCoro::Task<std::optional<QString>> RegSystemProxy::query(QString valueName)
{
    const QStringList arguments = queryArguments(valueName);
    const CommandResult result = co_await m_runner->run(m_regPath, arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseQueryValue(result.standardOutputText(), valueName);
}

QCoro::Task<void> RegSystemProxy::setHttpProxy(QString server, QString bypass)
{
    // Removing a PAC URL that is not there fails; that is the usual case.
    const QList<QStringList> commands{deletePacArguments(), proxyEnableArguments(true), proxyServerArguments(server),
                                      bypassArguments(bypass)};
    co_await runAll(commands, true);
}

QCoro::Task<void> RegSystemProxy::setPac(QString url)
{
    // ProxyEnable is turned off before the PAC URL is written; either command failing to start
    // stops the operation.
    const QList<QStringList> commands{proxyEnableArguments(false), pacUrlArguments(url)};
    co_await runAll(commands, false);
}

QCoro::Task<void> RegSystemProxy::disableProxy()
{
    const QList<QStringList> commands{proxyEnableArguments(false)};
    co_await runAll(commands, false);
}

// With no reg.exe path, this skips its only command and returns instead of throwing.
QCoro::Task<void> RegSystemProxy::removePac()
{
    const QList<QStringList> commands{deletePacArguments()};
    co_await runAll(commands, true);
}

QCoro::Task<SystemProxyState> RegSystemProxy::readCurrent()
{
    SystemProxyState state;
    // The default-constructed state is returned without setting readable.
    if (m_regPath.isEmpty())
        co_return state;
    const QString enableName = QStringLiteral("ProxyEnable");
    const QString serverName = QStringLiteral("ProxyServer");
    const QString pacName = QStringLiteral("AutoConfigURL");
    const std::optional<QString> enable = co_await query(enableName);
    const std::optional<QString> server = co_await query(serverName);
    const std::optional<QString> pac = co_await query(pacName);
    // readable is set once reg.exe has a path, even when each query failed; a missing value leaves
    // its field empty or proxyEnabled unset.
    state.readable = true;
    if (enable) {
        bool ok = false;
        // Base 0 accepts reg's hexadecimal DWORD text: "0x1" gives 1 and enables, while "0x0" or
        // text that does not parse leaves it false.
        state.proxyEnabled = enable->toUInt(&ok, 0) != 0 && ok;
    }
    state.proxyServer = server.value_or(QString());
    state.autoConfigUrl = pac.value_or(QString());
    co_return state;
}
