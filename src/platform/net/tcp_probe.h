#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// A plain TCP connect to a host and port, closed at once: the node list's
// latency and connectivity tests and the engine's automatic selection.
class TcpProbe {
public:
    // The whole milliseconds the connect took, or none when it failed or did
    // not finish within `timeoutMs`. A failure ends the probe at once (a
    // refused port does not wait for the time-out).
    static QCoro::Task<std::optional<qint64>> connectMs(QString host, int port, int timeoutMs = 5000);
};
