#pragma once

#include "models/yuan_amount.h"
#include "platform/json/json.h"

#include <QList>
#include <QString>

#include <cstdint>

struct InviteCode {
    QString code;
};

struct InvitePayback {
    QString userName = QStringLiteral("用户");
    YuanAmount amount; // yuan
};

struct InviteInfo {
    QList<InviteCode> codes; // zero or one
    std::int64_t userNum = 0;
    std::int64_t paybackTotal = 0; // fen
    QString inviteUrl;
    QString giftText;
    QList<InvitePayback> paybacks;

    // The reply of /invite/gift (after the envelope check).
    static InviteInfo fromReply(const Json &reply);
};
