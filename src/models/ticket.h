#pragma once

#include "platform/json/json.h"

#include <QList>
#include <QString>

#include <cstdint>

struct TicketMessage {
    bool fromStaff = false; // written by someone other than the ticket's owner
    QString content;
    std::int64_t createdAt = 0;
};

struct Ticket {
    std::int64_t id = 0;
    QString title;
    int status = 0; // 1 open, 0 closed
    std::int64_t createdAt = 0;
    QList<TicketMessage> messages;

    // An entry of /tickets (no messages).
    static Ticket fromListEntry(const Json &entry);
    // `data` of /ticket/detail; `askedId` when it carries no id.
    static Ticket fromDetail(const Json &data, std::int64_t askedId);
};

struct UserStat {
    int openTickets = 0;
};
