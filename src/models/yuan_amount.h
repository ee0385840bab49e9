#pragma once

#include "platform/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>

// An amount of yuan kept as the exact decimal the panel wrote (or as the fen
// it came from), so that rounding to fen and sending it back never pass
// through a binary double where a tie could go the wrong way.
class YuanAmount {
public:
    YuanAmount() = default; // 0

    // A plain decimal number ("19.9", "-0.5", "1e2", ".5"); none otherwise.
    static std::optional<YuanAmount> fromText(const QString &text);
    static YuanAmount fromFen(std::int64_t fen);
    // The text form of any JSON value read as above; unreadable gives 0.
    static YuanAmount fromJsonValue(const Json &value);

    // Canonical decimal text, valid as a JSON number ("19.9", "0.5", "100").
    const QString &text() const { return m_text; }
    // Rounded to the nearest fen, an exact tie away from zero.
    std::int64_t fen() const;
    // The amount as a JSON number (written back as the same decimal digits).
    Json toJson() const;

    bool operator==(const YuanAmount &other) const { return m_text == other.m_text; }

private:
    QString m_text = QStringLiteral("0");
};
