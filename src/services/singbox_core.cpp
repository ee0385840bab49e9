/*
 * Fixes the names, loopback endpoints and output-line formats the engine expects from the sing-box
 * core, and reads the core's log and traffic lines. The address helpers are built from the
 * constants, so changing a port or tag changes every URL at once. parseConnectionLine removes
 * colour codes before matching. parseTrafficLine first tries a byte scan of the exact stream shape
 * and falls back to the JSON reader only for other text. The regular expressions are
 * function-local statics, compiled on first use and then shared by all later calls.
 */
#include "services/singbox_core.h"

#include "platform/json/json.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>

QString SingboxCore::localProxyAddress()
{
    // Always uses the loopback listen address, even when the inbound listens on mixedListenLan.
    return QStringLiteral("%1:%2").arg(QLatin1String(mixedListenLocal)).arg(mixedPort);
}

QString SingboxCore::controllerAddress() { return QStringLiteral("127.0.0.1:%1").arg(controllerPort); }

QString SingboxCore::trafficUrl() { return QStringLiteral("http://%1/traffic").arg(controllerAddress()); }

QString SingboxCore::urlTestSelectionUrl()
{
    return QStringLiteral("http://%1/proxies/proxy").arg(controllerAddress());
}

QString SingboxCore::candidateTag(int index) { return QStringLiteral("node-%1").arg(index); }

QString SingboxCore::stripColorCodes(QString line)
{
    // Compiled once; matches sequences such as ESC[0m or ESC[1;31m and nothing else.
    static const QRegularExpression colour(QStringLiteral("\\x1b\\[[0-9;]*m"));
    return line.remove(colour);
}

bool SingboxCore::isStartLine(QStringView line)
{
    // The explicit markers are checked first; the fallback needs both words, so a line holding
    // only "started" is not a start.
    if (line.contains(QLatin1String("sing-box started")) || line.contains(QLatin1String("inbound/started")) ||
        line.contains(QLatin1String("\"started\"")))
        return true;
    return line.contains(QLatin1String("started")) && line.contains(QLatin1String("mixed"));
}

bool SingboxCore::isFailureLine(QStringView line)
{
    // Plain substring tests, so a word inside a longer token, such as "errors" or a host name
    // holding "unknown", also marks the line as a failure.
    for (const char *word : {"error", "fatal", "failed", "invalid", "unknown"}) {
        if (line.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<SingboxCore::ConnectionLine> SingboxCore::parseConnectionLine(const QString &line)
{
    // Captures time, outbound tag and destination, in that order.
    static const QRegularExpression made(QStringLiteral(
        "(\\d{2}:\\d{2}:\\d{2}).*?outbound/\\w+\\[([^\\]]+)\\]:\\s+outbound connection to ([\\w\\.\\-\\:\\[\\]%]+)"));
    // In this pattern the destination comes before the tag, so its captures are swapped when the
    // result is built.
    static const QRegularExpression failed(QStringLiteral(
        "(\\d{2}:\\d{2}:\\d{2}).*?open connection to ([\\w\\.\\-\\:\\[\\]%]+)\\s+using\\s+outbound/\\w+\\[([^\\]]+)\\]"));
    const QString clean = stripColorCodes(line);
    if (const auto m = made.match(clean); m.hasMatch())
        return ConnectionLine{m.captured(1), m.captured(2), m.captured(3), false};
    if (const auto m = failed.match(clean); m.hasMatch())
        return ConnectionLine{m.captured(1), m.captured(3), m.captured(2), true};
    return std::nullopt;
}

namespace {

// A rate written as the core writes it: 1 to 18 digits without a leading
// zero (so within qint64), the text past it in `rest`.
std::optional<qint64> plainRate(QByteArrayView &rest)
{
    qsizetype n = 0;
    qint64 value = 0;
    // True only inside the view and on an ASCII digit, so the scan stops at the end of the text
    // without reading past it.
    const auto digitAt = [&rest](qsizetype i) { return i < rest.size() && rest.at(i) >= '0' && rest.at(i) <= '9'; };
    // At most 18 digits are summed (they cannot overflow); a 19th goes to the JSON reader.
    while (n < 18 && digitAt(n))
        value = value * 10 + (rest.at(n++) - '0');
    // For example "0" is accepted, "012" is refused, and 19 digits leave digitAt(18) true and are
    // refused here.
    if (n == 0 || digitAt(n) || (n > 1 && rest.at(0) == '0'))
        return std::nullopt;
    // Moves past the digits so the caller can match the next literal, e.g. "42,\"down\":7}" leaves
    // ",\"down\":7}".
    rest = rest.sliced(n);
    return value;
}

bool skip(QByteArrayView &rest, QByteArrayView text)
{
    if (!rest.startsWith(text))
        return false;
    rest = rest.sliced(text.size());
    return true;
}

// The line every second of the stream is: {"up":N,"down":M}, read without
// building a JSON value. Anything else is left to the JSON reader.
std::optional<std::pair<qint64, qint64>> plainTrafficLine(QByteArrayView line)
{
    if (!skip(line, "{\"up\":"))
        return std::nullopt;
    const std::optional<qint64> up = plainRate(line);
    if (!up || !skip(line, ",\"down\":"))
        return std::nullopt;
    const std::optional<qint64> down = plainRate(line);
    // Nothing may follow the brace; a trailing space or "\r" sends the line to the JSON reader.
    if (!down || line != QByteArrayView("}"))
        return std::nullopt;
    return std::make_pair(*up, *down);
}

} // namespace

std::optional<std::pair<qint64, qint64>> SingboxCore::parseTrafficLine(QByteArrayView line)
{
    if (const auto plain = plainTrafficLine(line))
        return plain;
    // Exceptions are off, so malformed text gives a discarded value, which is_object rejects.
    const Json value = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    const auto rate = [&value](const char *key) -> std::optional<qint64> {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null())
            return 0;
        if (it->is_number_unsigned()) {
            const auto n = it->get<std::uint64_t>();
            // An unsigned value above the qint64 maximum is refused rather than wrapped.
            return n <= std::uint64_t(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(n))
                                                                          : std::nullopt;
        }
        if (it->is_number_integer()) {
            const auto n = it->get<std::int64_t>();
            return n >= 0 ? std::optional<qint64>(n) : std::nullopt;
        }
        if (it->is_number_float()) {
            // Converting a real outside the integer range is undefined.
            const double d = it->get<double>();
            // 9.2e18 lies below the qint64 maximum (about 9.223e18), so every value that passes
            // converts within range.
            if (!std::isfinite(d) || d < 0 || d >= 9.2e18)
                return std::nullopt;
            return qint64(d);
        }
        return std::nullopt;
    };
    const std::optional<qint64> up = rate("up");
    const std::optional<qint64> down = rate("down");
    if (!up || !down)
        return std::nullopt;
    return std::make_pair(*up, *down);
}
