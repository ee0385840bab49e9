/*
 * Drives GNOME's proxy settings by running gsettings through the shared CommandRunner, one process
 * per read or write. Every public operation first awaits available() and returns without effect
 * when it is false. Writes are ordered Setting lists built by the static helpers and run by
 * setAll. Reads go through get, and the caller unquotes them. String values travel in GVariant
 * text form, wrapped by quoted(), while ports are passed bare.
 */
#include "platform/system_proxy/gsettings_system_proxy.h"

#include "platform/logging/log_categories.h"
#include "platform/process/command_runner.h"

const QString GsettingsSystemProxy::schema = QStringLiteral("org.gnome.system.proxy");

namespace {
const QString httpSchema = QStringLiteral("org.gnome.system.proxy.http");
const QString httpsSchema = QStringLiteral("org.gnome.system.proxy.https");

bool splitServer(const QString &server, QString *host, QString *port)
{
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    *host = server.left(colon);
    *port = server.mid(colon + 1);
    return true;
}
// Reached only when available() first finds no settings, so the line appears once per completed
// check.
void logUnavailable()
{
    qCDebug(lcTunnel).noquote() << "[tunnel] no desktop proxy settings (gsettings or the"
                                << GsettingsSystemProxy::schema << "schema is missing); the system proxy is left alone";
}
} // namespace

GsettingsSystemProxy::GsettingsSystemProxy(std::shared_ptr<CommandRunner> runner, QString gsettingsPath)
    : m_runner(std::move(runner)), m_path(std::move(gsettingsPath))
{
}

// Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
// doubled again: it's becomes 'it\'s'.
QString GsettingsSystemProxy::quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Only a text wrapped in single quotes loses them and has quoted()'s escapes undone; anything
// else, such as a port number, is returned just trimmed.
QString GsettingsSystemProxy::unquoted(const QString &output)
{
    QString text = output.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\''))) {
        text = text.mid(1, text.size() - 2);
        text.replace(QLatin1String("\\'"), QLatin1String("'"));
        text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    }
    return text;
}

// Each ';'-separated entry becomes one array element: '<local>' becomes localhost and ::1, a
// numeric prefix ending in '.*' becomes a network, and anything else passes through unchanged.
QString GsettingsSystemProxy::ignoreHostsFromBypass(const QString &bypass)
{
    QStringList hosts;
    for (const QString &raw : bypass.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry == QLatin1String("<local>")) {
            hosts << QStringLiteral("localhost") << QStringLiteral("::1");
            continue;
        }
        if (entry.endsWith(QLatin1String(".*"))) {
            // Leading octets followed by a wildcard: the matching network.
            const QStringList octets = entry.chopped(2).split(QLatin1Char('.'));
            bool numeric = octets.size() <= 3;
            for (const QString &octet : octets) {
                bool ok = false;
                numeric = numeric && octet.toUInt(&ok) <= 255 && ok;
            }
            if (numeric) {
                QStringList full = octets;
                while (full.size() < 4)
                    full << QStringLiteral("0");
                hosts << full.join(QLatin1Char('.')) + QLatin1Char('/') + QString::number(octets.size() * 8);
                continue;
            }
        }
        hosts << entry;
    }
    QStringList parts;
    for (const QString &host : std::as_const(hosts))
        parts << quoted(host);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

QCoro::Task<bool> GsettingsSystemProxy::available()
{
    // The answer, false included, is stored in m_available, so later calls reuse it; with no
    // program path no command runs and the answer is false.
    if (!m_available) {
        bool ok = false;
        if (!m_path.isEmpty()) {
            const QStringList arguments{QStringLiteral("list-keys"), schema};
            const CommandResult result = co_await m_runner->run(m_path, arguments);
            ok = result.succeeded();
        }
        m_available = ok;
        if (!ok)
            logUnavailable();
    }
    co_return *m_available;
}

// The output is trimmed but still in GVariant text, with strings quoted; a command that did not
// succeed gives std::nullopt.
QCoro::Task<std::optional<QString>> GsettingsSystemProxy::get(QString schemaName, QString key)
{
    const QStringList arguments{QStringLiteral("get"), schemaName, key};
    const CommandResult result = co_await m_runner->run(m_path, arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return result.standardOutputText().trimmed();
}

QCoro::Task<void> GsettingsSystemProxy::setAll(QList<Setting> settings, bool firstMayFail)
{
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const Setting setting = settings.at(i);
        const QStringList arguments{QStringLiteral("set"), setting.schema, setting.key, setting.value};
        const CommandResult result = co_await m_runner->run(m_path, arguments);
        // Only a result whose ran() is false throws, and the rest is not run while earlier
        // settings stay written; a command that ran but failed is not checked. With firstMayFail,
        // index 0 never throws.
        if (!result.ran() && (i > 0 || !firstMayFail))
            throw SystemProxyError(
                QStringLiteral("gsettings set %1 %2: %3").arg(setting.schema, setting.key, result.errorText));
    }
}

QCoro::Task<void> GsettingsSystemProxy::setHttpProxy(QString server, QString bypass)
{
    const bool present = co_await available();
    if (!present)
        co_return;
    QString host;
    QString port;
    // A server without a usable colon throws before any setting is written.
    if (!splitServer(server, &host, &port))
        throw SystemProxyError(QStringLiteral("proxy address without a port"));
    const QList<Setting> settings = httpProxySettings(host, port, bypass);
    // The first setting, which clears autoconfig-url, may fail without stopping the proxy values.
    co_await setAll(settings, true);
}

QList<GsettingsSystemProxy::Setting> GsettingsSystemProxy::httpProxySettings(const QString &host, const QString &port,
                                                                             const QString &bypass)
{
    // mode is written last, so the desktop turns to manual only after host, port and ignore-hosts
    // hold the new values; the http and https schemas get the same host and port.
    return {{schema, QStringLiteral("autoconfig-url"), quoted(QString())},
            {httpSchema, QStringLiteral("host"), quoted(host)},
            {httpSchema, QStringLiteral("port"), port},
            {httpsSchema, QStringLiteral("host"), quoted(host)},
            {httpsSchema, QStringLiteral("port"), port},
            {schema, QStringLiteral("ignore-hosts"), ignoreHostsFromBypass(bypass)},
            {schema, QStringLiteral("mode"), quoted(QStringLiteral("manual"))}};
}

QList<GsettingsSystemProxy::Setting> GsettingsSystemProxy::pacSettings(const QString &url)
{
    // mode goes to none before the URL changes and to auto after, so the last write switches from
    // none to auto even when auto was already set.
    return {{schema, QStringLiteral("mode"), quoted(QStringLiteral("none"))},
            {schema, QStringLiteral("autoconfig-url"), quoted(url)},
            {schema, QStringLiteral("mode"), quoted(QStringLiteral("auto"))}};
}

QCoro::Task<void> GsettingsSystemProxy::setPac(QString url)
{
    const bool present = co_await available();
    if (!present)
        co_return;
    const QList<Setting> settings = pacSettings(url);
    co_await setAll(settings, false);
}

QCoro::Task<void> GsettingsSystemProxy::disableProxy()
{
    const bool present = co_await available();
    if (!present)
        co_return;
    const QList<Setting> settings{{schema, QStringLiteral("mode"), quoted(QStringLiteral("none"))}};
    co_await setAll(settings, false);
}

QCoro::Task<void> GsettingsSystemProxy::removePac()
{
    const bool present = co_await available();
    if (!present)
        co_return;
    const QString modeKey = QStringLiteral("mode");
    // mode is read before the URL is cleared, to tell whether the cleared URL was the one in use.
    const std::optional<QString> mode = co_await get(schema, modeKey);
    const QList<Setting> settings{{schema, QStringLiteral("autoconfig-url"), quoted(QString())}};
    co_await setAll(settings, true);
    // The URL was in effect: without it "auto" means auto-discovery.
    if (mode && unquoted(*mode) == QLatin1String("auto")) {
        const QList<Setting> off{{schema, modeKey, quoted(QStringLiteral("none"))}};
        co_await setAll(off, true);
    }
}

QCoro::Task<SystemProxyState> GsettingsSystemProxy::readCurrent()
{
    SystemProxyState state;
    const bool present = co_await available();
    if (!present)
        co_return state;
    const QString modeKey = QStringLiteral("mode");
    const QString hostKey = QStringLiteral("host");
    const QString portKey = QStringLiteral("port");
    const QString urlKey = QStringLiteral("autoconfig-url");
    const std::optional<QString> mode = co_await get(schema, modeKey);
    if (!mode)
        co_return state;
    // readable needs only mode. proxyEnabled counts manual mode alone, proxyServer is filled from
    // the http schema whatever the mode, and autoConfigUrl is filled in auto mode only.
    state.readable = true;
    const QString modeText = unquoted(*mode);
    state.proxyEnabled = modeText == QLatin1String("manual");
    const std::optional<QString> host = co_await get(httpSchema, hostKey);
    const std::optional<QString> port = co_await get(httpSchema, portKey);
    if (host && port && !unquoted(*host).isEmpty())
        state.proxyServer = unquoted(*host) + QLatin1Char(':') + port->trimmed();
    if (modeText == QLatin1String("auto")) {
        const std::optional<QString> url = co_await get(schema, urlKey);
        state.autoConfigUrl = url ? unquoted(*url) : QString();
    }
    co_return state;
}
