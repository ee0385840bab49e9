#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// What the engine relies on from the sing-box core: names, loopback endpoints
// and the shapes of its output lines. Any core put in its place must match these.
struct SingboxCore {
    SingboxCore() = delete;

    // Windows name of the core executable (beside the client) and the
    // configuration file written beside it. The tunnel picks the platform's
    // executable name; the configuration name is the same everywhere.
    static constexpr const char *windowsExecutableName = "sing-box.exe";
    static constexpr const char *configFileName = "orvex_singbox_debug.json";

    // Local mixed (HTTP + SOCKS5) inbound and the control interface.
    static constexpr quint16 mixedPort = 10808;
    static constexpr const char *mixedListenLocal = "127.0.0.1";
    static constexpr const char *mixedListenLan = "0.0.0.0";
    static constexpr quint16 controllerPort = 9090;

    static QString localProxyAddress();   // "127.0.0.1:10808"
    static QString controllerAddress();   // "127.0.0.1:9090" (external_controller)
    static QString trafficUrl();          // "http://127.0.0.1:9090/traffic"
    static QString urlTestSelectionUrl(); // "http://127.0.0.1:9090/proxies/proxy"

    // Outbound tags shared by the configuration, the url-test poll and the log.
    static constexpr const char *proxyTag = "proxy";
    static constexpr const char *directTag = "direct";
    static QString candidateTag(int index); // "node-<index>"
    static constexpr int maxCandidates = 8;

    // Removes terminal colour codes (ESC [ digits/semicolons m).
    static QString stripColorCodes(QString line);

    // A start marker: "sing-box started", "inbound/started", "\"started\"", or
    // both "started" and "mixed".
    static bool isStartLine(QStringView line);

    // A failure line: holds, ignoring case, "error", "fatal", "failed",
    // "invalid" or "unknown".
    static bool isFailureLine(QStringView line);

    // One connection line of the core's log, colour codes removed first.
    struct ConnectionLine {
        QString time;        // hh:mm:ss as written
        QString tag;         // outbound tag inside the brackets
        QString destination; // host and port as written
        bool failed = false; // "open connection to ... using outbound/..."
    };
    static std::optional<ConnectionLine> parseConnectionLine(const QString &line);

    // One line of the traffic stream, {"up":N,"down":N}: the two rates in
    // bytes per second. A missing or null value counts as 0; a line that is
    // no such object, or holds a rate that is negative, not a number or out
    // of range, gives none (the line is skipped).
    static std::optional<std::pair<qint64, qint64>> parseTrafficLine(QByteArrayView line);
};
