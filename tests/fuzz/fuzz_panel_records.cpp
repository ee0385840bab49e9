// One panel reply, read by every operation's reader as the panel client does:
// the `ret`/`msg` envelope, the user and subscription records, plans, orders,
// coupons, the backpack, notices and channel posts, tickets, invitations and
// the public configuration, plus the cached records and routes the client
// reads back from its stores. A reply may be refused with a panel error; no
// other failure escapes, and what is cached reads back unchanged.

#include "config/build_settings.h"
#include "config/remote_config.h"
#include "models/app_route.h"
#include "models/backpack.h"
#include "models/guest_config.h"
#include "models/invite.h"
#include "models/notice.h"
#include "models/subscribe_info.h"
#include "models/tg_notice.h"
#include "models/ticket.h"
#include "models/user_info.h"
#include "models/yuan_amount.h"
#include "panel/adapters/quib_adapter.h"
#include "panel/adapters/quib_reply.h"
#include "quiet_messages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Set once by LLVMFuzzerInitialize to a static adapter that lives for the whole run; only the
// plans reader needs an instance.
QuibAdapter *g_adapter = nullptr;

// Only a PanelException is caught here, so a refusal ends one reader quietly, while any other
// exception leaves the run and counts as a failure.
template <typename Fn> void read(Fn &&fn)
{
    try {
        readPanelReply(fn);
    } catch (const PanelException &) {
    }
}

// Each reader runs in its own read call, so a reply one reader refuses is still given to every
// reader after it.
void readAll(const Json &reply)
{
    read([&] { QuibAdapter::_assertRet(reply); });
    read([&] {
        const Json &data = jsonObject(reply, "data");
        jsonStringOr(data, "token", QString());
        SubscribeInfo::fromLoginData(data);
    });
    // A user read from the panel and written to the cache must read back equal, or the run aborts.
    read([&] {
        const UserInfo user = UserInfo::fromPanel(jsonObject(jsonObject(reply, "info"), "user"));
        if (UserInfo::fromCacheJson(user.toCacheJson()) != user)
            std::abort();
    });
    read([&] {
        const SubscribeInfo info = SubscribeInfo::fromPanel(jsonObject(reply, "info"));
        if (SubscribeInfo::fromCacheJson(info.toCacheJson()) != info)
            std::abort();
    });
    // The reply itself is also taken as a cached record, as a store could hold anything.
    read([&] { UserInfo::fromCacheJson(reply); });
    read([&] { SubscribeInfo::fromCacheJson(reply); });
    read([&] { g_adapter->_readPlans(reply); });
    read([&] {
        // Entries that are not objects are skipped; a missing total reads as "0" and a missing
        // datetime as empty text.
        for (const Json &e : jsonArrayOr(reply, "data")) {
            if (!e.is_object())
                continue;
            QuibAdapter::_parsePriceFen(jsonStringOr(e, "total", QStringLiteral("0")));
            QuibAdapter::_parseDatetime(jsonStringOr(e, "datetime", QString()));
        }
    });
    read([&] {
        const Json &data = jsonObjectOr(reply, "data");
        // The price is only read when the key is there and holds a number, so other types never
        // reach YuanAmount.
        if (hasKey(data, "coupon_price") && data.at("coupon_price").is_number())
            YuanAmount::fromJsonValue(data.at("coupon_price")).fen();
    });
    read([&] { BackpackResult::fromJson(reply); });
    read([&] { Notice::listFromReply(reply); });
    read([&] {
        // A fixed moment keeps the notice reading the same on every run, whatever the clock says.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1750000000);
        for (const Json &e : jsonArrayOr(reply, "data"))
            TgNotice::fromJson(e, now);
    });
    read([&] {
        for (const Json &e : jsonArrayOr(reply, "data"))
            Ticket::fromListEntry(e);
    });
    read([&] { Ticket::fromDetail(jsonObject(reply, "data"), 7); });
    read([&] { InviteInfo::fromReply(reply); });
    read([&] { GuestConfig::fromReply(reply, QStringLiteral("https://panel.example.com")); });
    read([&] {
        // A route must survive toJson and fromJson unchanged.
        const AppRoute route = AppRoute::fromJson(reply);
        if (AppRoute::fromJson(route.toJson()) != route)
            std::abort();
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    dropQtMessages();
    // The application object is static so it outlives every input.
    static QCoreApplication app(*argc, *argv);
    static QuibAdapter adapter(nullptr, QStringLiteral("https://panel.example.com"),
                               std::make_shared<RemoteConfig>(BuildSettings::compiled()));
    g_adapter = &adapter;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Json reply;
    try {
        // Input that is not JSON ends the run here, before any reader sees it.
        reply = parseJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const JsonError &) {
        return 0;
    }
    readAll(reply);
    return 0;
}
