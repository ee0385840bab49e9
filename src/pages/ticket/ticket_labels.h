#pragma once

#include "models/ticket.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

// What the two ticket pages show of a ticket's state and times.
class TicketLabels {
public:
    // "进行中" for status 1 (open), "已关闭" for anything else.
    static QString statusText(int status);
    static bool isOpen(int status) { return status == 1; }
    // Only an open ticket can be answered.
    static bool showsReplyBar(int status) { return isOpen(status); }
    // The list card's creation date "2025-03-07"; none below 1 (unknown).
    static std::optional<QString> createdDate(qint64 createdAt);
    // A message's time "03-07 09:05"; none below 1.
    static std::optional<QString> messageTime(qint64 createdAt);
    // The conversation top to bottom: the panel's messages in the reverse of
    // the order it sent them. The panel lists the newest first, so the newest
    // stands at the bottom, above the reply bar.
    static QList<TicketMessage> conversation(const Ticket &detail);
    // Where the newest message (latest known time; of equal times the lower
    // one) stands in `shown`; the last one when no time is known, -1 for none.
    static int newestIndex(const QList<TicketMessage> &shown);

    // The status chip: green on a light green tint while open, else muted.
    static QLabel *statusChip(int status, QWidget *parent);
    static QColor openText();
    static QColor openTint();
};
