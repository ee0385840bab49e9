#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

// What the support staff see of the user in the chat: the e-mail and its
// nickname (pushed only when there is an e-mail) and five session values.
struct ChatAccount {
    QString email;
    QString nickname;                           // the e-mail before its first "@"
    QList<QPair<QString, QString>> sessionData; // Plan, VIP_Time, UsedTraffic, AllTraffic, Money

    static ChatAccount of(const std::optional<UserInfo> &user, const std::optional<SubscribeInfo> &info,
                          const std::optional<QString> &planName);
};

// The script that hands the account to the chat service's page object
// (window.$crisp with its push function). It waits for that object, checking
// every 200 ms, and pushes once. Every value is written by a JSON writer with
// everything outside ASCII escaped, so quotes, backslashes, line breaks and
// U+2028/U+2029 in a plan name or an e-mail stay data; and the pushes happen
// only while the page is still on `origin` (scheme, host and port of the
// chat host), so a page that navigated elsewhere in the meantime gets
// nothing.
class ChatPushScript {
public:
    static constexpr int kRetryMs = 200;

    static QString build(const ChatAccount &account, const QUrl &origin);
    // "http://127.0.0.1:18447" for any URL on that host.
    static QString originOf(const QUrl &url);
};
