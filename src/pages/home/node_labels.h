#pragma once

#include <QColor>
#include <QString>

#include <optional>

// Flags, region codes and latency texts of the node bar and the node sheet.
// The two flag tables differ on purpose: the bar knows fewer countries.
class NodeLabels {
public:
    // The node bar's short table ("🌐" without a hit).
    static QString barFlag(const QString &name);
    // The node sheet's long table ("🌐" without a hit).
    static QString sheetFlag(const QString &name);
    // Two-letter region code; without a hit the name's first two characters in
    // upper case (the whole name when shorter).
    static QString regionCode(const QString &name);
    // "超时" for a failed test, else "<n>ms".
    static QString latencyText(std::optional<int> ms);
    // Red for a failed test, else the latency's band colour.
    static QColor latencyColor(std::optional<int> ms);
    // The shown latency of a connect that took `elapsedMs`, divided by the run's
    // divisor k (2 <= k < 3), rounded half away from zero, kept in 1 ... 9999.
    static int calibratedLatency(qint64 elapsedMs, double divisor);
    // "倍率 1.5x"
    static QString rateText(const QString &rate);
};
