#include "services/singbox_core.h"

#include <QRegularExpression>

QString SingboxCore::localProxyAddress()
{
    return QStringLiteral("%1:%2").arg(QLatin1String(mixedListenLocal)).arg(mixedPort);
}

QString SingboxCore::controllerAddress()
{
    return QStringLiteral("127.0.0.1:%1").arg(controllerPort);
}

QString SingboxCore::trafficUrl()
{
    return QStringLiteral("http://%1/traffic").arg(controllerAddress());
}

QString SingboxCore::urlTestSelectionUrl()
{
    return QStringLiteral("http://%1/proxies/proxy").arg(controllerAddress());
}

QString SingboxCore::candidateTag(int index)
{
    return QStringLiteral("node-%1").arg(index);
}

QString SingboxCore::stripColorCodes(QString line)
{
    static const QRegularExpression colour(QStringLiteral("\\x1b\\[[0-9;]*m"));
    return line.remove(colour);
}

bool SingboxCore::isStartLine(QStringView line)
{
    if (line.contains(QLatin1String("sing-box started")) || line.contains(QLatin1String("inbound/started"))
        || line.contains(QLatin1String("\"started\"")))
        return true;
    return line.contains(QLatin1String("started")) && line.contains(QLatin1String("mixed"));
}

bool SingboxCore::isFailureLine(QStringView line)
{
    for (const char *word : {"error", "fatal", "failed", "invalid", "unknown"}) {
        if (line.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<SingboxCore::ConnectionLine> SingboxCore::parseConnectionLine(const QString &line)
{
    static const QRegularExpression made(QStringLiteral(
        "(\\d{2}:\\d{2}:\\d{2}).*?outbound/\\w+\\[([^\\]]+)\\]:\\s+outbound connection to ([\\w\\.\\-\\:\\[\\]%]+)"));
    static const QRegularExpression failed(QStringLiteral(
        "(\\d{2}:\\d{2}:\\d{2}).*?open connection to ([\\w\\.\\-\\:\\[\\]%]+)\\s+using\\s+outbound/\\w+\\[([^\\]]+)\\]"));
    const QString clean = stripColorCodes(line);
    if (const auto m = made.match(clean); m.hasMatch())
        return ConnectionLine{m.captured(1), m.captured(2), m.captured(3), false};
    if (const auto m = failed.match(clean); m.hasMatch())
        return ConnectionLine{m.captured(1), m.captured(3), m.captured(2), true};
    return std::nullopt;
}
