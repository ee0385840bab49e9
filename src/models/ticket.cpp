/*
 * Reads tickets from the panel's list and detail replies, sharing readHead for the title, status
 * and creation time. The detail reader also builds the message thread and marks each message as
 * staff when its author differs from the ticket's user_id.
 */
#include "models/ticket.h"

#include "models/panel_values.h"

namespace {

std::int64_t createdAtOf(const Json &obj)
{
    // A missing or unreadable date becomes 0.
    return panelDateSeconds(jsonStringOr(obj, "created_at", QString())).value_or(0);
}

void readHead(Ticket &t, const Json &obj)
{
    t.title = jsonStringOr(obj, "title", QString());
    // Only the panel's own word for an open ticket counts as open.
    const Json *status = hasKey(obj, "status") ? &obj.at("status") : nullptr;
    // Any other status text, a non-string or a missing status maps to 0 (closed).
    t.status = status && status->is_string() && toQString(*status) == QStringLiteral("开启") ? 1 : 0;
    t.createdAt = createdAtOf(obj);
}

} // namespace

Ticket Ticket::fromListEntry(const Json &entry)
{
    if (!entry.is_object())
        throw JsonError("ticket: expected an object");
    Ticket t;
    t.id = jsonIntOr(entry, "id", 0);
    readHead(t, entry);
    return t;
}

Ticket Ticket::fromDetail(const Json &data, std::int64_t askedId)
{
    if (!data.is_object())
        throw JsonError("ticket detail: expected an object");
    Ticket t;
    t.id = jsonIntOr(data, "id", askedId);
    readHead(t, data);
    // With no user_id the owner is 0, so every message with a non-zero user_id counts as staff.
    const std::int64_t owner = jsonIntOr(data, "user_id", 0);
    for (const Json &m : jsonArrayOr(data, "message")) {
        if (!m.is_object())
            throw JsonError("ticket message: expected an object");
        TicketMessage msg;
        msg.fromStaff = jsonIntOr(m, "user_id", 0) != owner;
        msg.content = jsonStringOr(m, "content", QString());
        msg.createdAt = createdAtOf(m);
        // The message id is read and its value discarded.
        optionalInt(m, "id");
        t.messages << msg;
    }
    return t;
}
