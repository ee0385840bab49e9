/*
 * Builds an InviteInfo from the invite reply. It reads the single code, the user count, the
 * payback total in fen, the link and the gift text, then one payback per list entry; a non-object
 * entry or a non-number amount throws JsonError.
 */
#include "models/invite.h"

#include <QRegularExpression>

namespace {

// A JSON number (integer or real) or absent; its exact decimal text is kept.
YuanAmount numberOr0(const Json &obj, const char *key)
{
    // Absent or null counts as zero, but a text or any other kind throws instead of defaulting.
    if (!hasKey(obj, key) || obj.at(key).is_null())
        return {};
    if (!obj.at(key).is_number())
        throw JsonError(std::string("field '") + key + "': expected a number");
    return YuanAmount::fromJsonValue(obj.at(key));
}

} // namespace

InviteInfo InviteInfo::fromReply(const Json &reply)
{
    // Removes every angle-bracket tag from the gift text. The pattern is compiled once and shared
    // by all calls.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    InviteInfo info;
    const QString code = jsonStringOr(reply, "invite_code", QString());
    if (!code.isEmpty())
        info.codes << InviteCode{code};
    info.userNum = jsonIntOr(reply, "user_num", 0);
    // Only the total is turned into fen; each entry's amount below stays a YuanAmount.
    info.paybackTotal = numberOr0(reply, "back_sum").fen();
    info.inviteUrl = jsonStringOr(reply, "invite_url", QString());
    info.giftText = jsonStringOr(reply, "invite_gift", QString()).remove(tag).trimmed();
    for (const Json &e : jsonArrayOr(reply, "list")) {
        if (!e.is_object())
            throw JsonError("invite payback: expected an object");
        InvitePayback p;
        p.userName = jsonStringOr(e, "user_name", QStringLiteral("用户"));
        p.amount = numberOr0(e, "ref_get");
        info.paybacks << p;
    }
    return info;
}
