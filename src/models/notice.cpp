/*
 * Reads the announcement reply into at most one Notice, with defaults for missing fields.
 */
#include "models/notice.h"

#include "models/panel_values.h"

QList<Notice> Notice::listFromReply(const Json &reply)
{
    if (!hasKey(reply, "data") || !reply.at("data").is_object())
        return {};
    const Json &data = reply.at("data");
    Notice n;
    n.id = jsonIntOr(data, "id", 1);
    n.title = jsonStringOr(data, "title", QString());
    n.content = jsonStringOr(data, "content", QString());
    // Called only for its check: a date of another kind throws here.
    optionalString(data, "date"); // must be text when present; not kept
    return {n};
}
