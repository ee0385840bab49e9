/*
 * Builds what the support chat is told about the user and the JavaScript that delivers it.
 * ChatAccount::of turns an optional user, subscription and plan name into an e-mail, a nickname
 * and five session pairs, with "未登录" placeholders when signed out. build encodes every value
 * through nlohmann ordered_json, wraps each as a ["set", key, [value]] command, and fills them
 * into a script that retries until window.$crisp.push exists and pushes only while the page's
 * origin equals the one originOf computes.
 */
#include "pages/customer_service/chat_push_script.h"

#include "platform/app_info/app_info.h"
#include "platform/format/date_format.h"
#include "platform/format/number_format.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace {

const QString kSignedOut = QStringLiteral("未登录");

// QString::toStdString yields UTF-8, the encoding the JSON writer expects.
std::string utf8(const QString &s) { return s.toStdString(); }

// A JSON text a JavaScript parser reads as the same value: ASCII only, so
// U+2028 and U+2029 (line terminators in older JavaScript) arrive escaped.
QString literal(const nlohmann::ordered_json &value)
{
    // dump(-1) writes compact JSON; the third argument escapes every non-ASCII character, and
    // invalid UTF-8 is replaced with U+FFFD instead of throwing.
    return QString::fromStdString(value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::ordered_json push(const char *key, const nlohmann::ordered_json &value)
{
    // For example, push("user:nickname", "abc") gives ["set","user:nickname",["abc"]].
    return nlohmann::ordered_json::array({"set", key, nlohmann::ordered_json::array({value})});
}

} // namespace

ChatAccount ChatAccount::of(const std::optional<UserInfo> &user, const std::optional<SubscribeInfo> &info,
                            const std::optional<QString> &planName)
{
    // The client's platform and version, as the staff read them.
    const QString client = QStringLiteral("Win") + AppInfo::version();
    ChatAccount a;
    if (user) {
        a.email = user->email;
        const qsizetype at = a.email.indexOf(QLatin1Char('@'));
        // Text before the first '@': "a@b@c" gives "a"; an address without '@' is used whole.
        a.nickname = at >= 0 ? a.email.left(at) : a.email;
    }
    // Signed out, four values read "未登录" and Money carries only the client text.
    QString plan = kSignedOut, vip = kSignedOut, used = kSignedOut, all = kSignedOut, money = client;
    if (user) {
        plan = planName.value_or(QStringLiteral("未订阅"));
        // A user without an expiry date reads "永久".
        vip = user->expiredAt ? DateFormat::date(*user->expiredAt) : QStringLiteral("永久");
        money = NumberFormat::yuanWithSign(user->balance) + QLatin1Char(' ') + client;
        if (info) {
            // Upload and download are summed before formatting; signed in without subscription
            // info, both traffic values keep the placeholder.
            used = NumberFormat::bytesIn(info->u + info->d, 30, 2) + QStringLiteral(" GB");
            all = NumberFormat::bytesIn(info->transferEnable, 30, 2) + QStringLiteral(" GB");
        }
    }
    a.sessionData = {{QStringLiteral("Plan"), plan},
                     {QStringLiteral("VIP_Time"), vip},
                     {QStringLiteral("UsedTraffic"), used},
                     {QStringLiteral("AllTraffic"), all},
                     {QStringLiteral("Money"), money}};
    return a;
}

QString ChatPushScript::originOf(const QUrl &url)
{
    // As a browser writes location.origin: no default port, no user, no path.
    QUrl o = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const QString scheme = o.scheme().toLower();
    if ((scheme == QLatin1String("https") && o.port() == 443) || (scheme == QLatin1String("http") && o.port() == 80))
        o.setPort(-1);
    return o.toString(QUrl::FullyEncoded);
}

QString ChatPushScript::build(const ChatAccount &account, const QUrl &origin)
{
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    // Without an e-mail no user commands are pushed; the session data is always pushed.
    if (!account.email.isEmpty()) {
        commands.push_back(push("user:email", utf8(account.email)));
        commands.push_back(push("user:nickname", utf8(account.nickname)));
    }
    nlohmann::ordered_json pairs = nlohmann::ordered_json::array();
    for (const auto &[name, value] : account.sessionData)
        pairs.push_back(nlohmann::ordered_json::array({utf8(name), utf8(value)}));
    commands.push_back(push("session:data", pairs));

    // The script retries every kRetryMs with no limit while $crisp is missing, and re-checks the
    // origin on each try. The origin goes through the same JSON writer, so it arrives as a quoted
    // string literal.
    return QStringLiteral("(function () {\n"
                          "  var origin = %1;\n"
                          "  var commands = %2;\n"
                          "  function inject() {\n"
                          "    if (window.location.origin !== origin) return;\n"
                          "    var chat = window.$crisp;\n"
                          "    if (chat && typeof chat.push === 'function') {\n"
                          "      for (var i = 0; i < commands.length; i++) chat.push(commands[i]);\n"
                          "    } else {\n"
                          "      setTimeout(inject, %3);\n"
                          "    }\n"
                          "  }\n"
                          "  inject();\n"
                          "})();\n")
        .arg(literal(utf8(originOf(origin))), literal(commands), QString::number(kRetryMs));
}
