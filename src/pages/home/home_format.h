#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// The texts of the home tab's cards. All fixed-decimal figures are computed
// from the exact integer ratio, an exact tie going away from zero.
class HomeFormat {
public:
    // The traffic card's byte text: "0B", "512B", "1.5KB", "1024.0KB", "1.00GB".
    static QString trafficBytes(qint64 bytes);
    // The speed chart's rate text: "1023 B/s", "1.0 KB/s", "1.00 MB/s".
    static QString rate(qint64 bytesPerSecond);
    // used / total as a percentage with one decimal ("37.5"), the ratio clamped to [0, 1].
    static QString usedPercent(qint64 used, qint64 total);
    // The traffic bar's fill in [0, 1].
    static double usedRatio(qint64 used, qint64 total);
    // The subscription card's expiry line; `expired` tells whether it lies before `now`.
    struct Expiry {
        QString text;
        bool expired = false;
    };
    static Expiry expiry(std::optional<qint64> expiredAtSeconds, const QDateTime &now);
    // The connected clock HH:MM:SS; hours not wrapped at 24, never negative.
    static QString clock(qint64 elapsedMs);
};
