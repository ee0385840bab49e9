#pragma once

#include "models/plan.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The figures of the profile tab, derived afresh from the login state, the
// plan list and the server count at every rebuild.
struct ProfileFigures {
    qint64 used = 0;  // bytes
    qint64 total = 0; // bytes
    double ratio = 0; // used / total in [0, 1]; 0 without a total
    QString planText;
    std::optional<qint64> expiredAt; // Unix seconds
    std::optional<qint64> daysLeft;  // whole days from now, truncated toward zero
    QString uidText;
    int serverCount = 0;
    qint64 balance = 0; // fen

    static ProfileFigures of(const UserInfo &user, const std::optional<SubscribeInfo> &info, const QList<Plan> &plans,
                             int serverCount, const QDateTime &now);

    static QString planTextFor(const std::optional<qint64> &planId, const QList<Plan> &plans);
    static QString uidTextOf(const UserInfo &user);
    static std::optional<qint64> daysLeftUntil(const std::optional<qint64> &expiredAt, const QDateTime &now);
};

// The texts of the profile tab. Fixed decimals are rounded from the exact
// quotient, an exact tie away from zero.
class ProfileFormat {
public:
    // The user card's traffic: "0 B", "1023 B", "1.5 KB", "1.0 MB", "5120.00 GB" (no TB step).
    static QString fmtBytes(qint64 bytes);
    // The stats row's traffic number; its unit comes from usedUnit().
    static QString fmtBytesValue(qint64 bytes);
    static QString usedUnit(qint64 bytes); // "KB", "MB", "GB" or "TB"

    struct Line {
        QString text;
        bool error = false; // drawn in the error colour, else the card's colour
    };
    // The user card's expiry line at the left of its last row (the home
    // tab's subscription card writes the same line).
    static Line expiryLine(const std::optional<qint64> &expiredAt, const QDateTime &now);
    // The remaining line at the right: bytes left without an expiry, else days.
    static Line remainingLine(const std::optional<qint64> &daysLeft, qint64 used, qint64 total);

    struct Stat {
        QString value;
        QString unit; // empty: no unit line
    };
    static Stat daysStat(const std::optional<qint64> &daysLeft);
    static Stat usedStat(qint64 used);
    static Stat serversStat(int count);
    static Stat balanceStat(qint64 fen);

    enum class BarTone { primary, orange, error };
    // Error above 0.9, orange above 0.7, else primary.
    static BarTone barTone(double ratio);
};
