// Content operations: the announcement, the notice channel, tickets,
// invitations, the daily check-in and the panel's public configuration.

#include "panel/adapters/quib_adapter.h"

#include "models/panel_values.h"
#include "panel/adapters/quib_reply.h"

QCoro::Task<QList<Notice>> QuibAdapter::getNotices()
{
    const Json reply = co_await _userReply("GET", QStringLiteral("/api/v1/ann"));
    // readPanelReply turns a field of the wrong kind into a PanelException; Notice::listFromReply
    // does the reading.
    co_return readPanelReply([&] { return Notice::listFromReply(reply); });
}

QCoro::Task<QList<TgNotice>> QuibAdapter::getTgNotices()
{
    try {
        const Json reply = co_await _userReply("GET", QStringLiteral("/api/v1/tgnotices"));
        // A reply whose "ret" is not 1 yields nullopt here rather than an error, so it reaches the
        // empty list below; a PanelException from a bad entry is swallowed by the catch as well.
        const std::optional<QList<TgNotice>> feed = readPanelReply([&]() -> std::optional<QList<TgNotice>> {
            if (jsonIntOr(reply, "ret", 0) != 1)
                return std::nullopt;
            // Taken once before the loop, so every entry is built against the same moment.
            const QDateTime now = QDateTime::currentDateTime();
            QList<TgNotice> list;
            for (const Json &e : jsonArrayOr(reply, "data"))
                list << TgNotice::fromJson(e, now);
            return list;
        });
        if (feed)
            co_return *feed;
    } catch (const std::exception &) {
        // The feed is decoration: any failure shows no notices.
    }
    co_return QList<TgNotice>();
}

QCoro::Task<QList<Ticket>> QuibAdapter::getTickets()
{
    const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/tickets"));
    co_return readPanelReply([&] {
        QList<Ticket> tickets;
        for (const Json &e : jsonArrayOr(reply, "data"))
            tickets << Ticket::fromListEntry(e);
        return tickets;
    });
}

QCoro::Task<Ticket> QuibAdapter::getTicketDetail(std::int64_t id)
{
    Json body = Json::object();
    body["id"] = id;
    const Json reply = co_await _userCall("POST", QStringLiteral("/api/v1/ticket/detail"), body);
    // The requested id is handed to fromDetail along with the "data" object.
    co_return readPanelReply([&] { return Ticket::fromDetail(jsonObject(reply, "data"), id); });
}

QCoro::Task<void> QuibAdapter::createTicket(QString title, QString content)
{
    Json body = Json::object();
    body["title"] = toJson(title);
    body["content"] = toJson(content);
    co_await _userCall("POST", QStringLiteral("/api/v1/ticket/add"), body);
}

QCoro::Task<void> QuibAdapter::replyTicket(std::int64_t id, QString content)
{
    Json body = Json::object();
    body["id"] = id;
    body["content"] = toJson(content);
    co_await _userCall("POST", QStringLiteral("/api/v1/ticket/update"), body);
}

QCoro::Task<UserStat> QuibAdapter::getUserStat()
{
    try {
        // Any failure, in the request or in reading it, lands in the catch and gives 0.
        const QList<Ticket> tickets = co_await getTickets();
        int open = 0;
        for (const Ticket &t : tickets)
            if (t.status == 1)
                ++open;
        co_return UserStat{open};
    } catch (const std::exception &) {
        // A count we cannot get shows as none open.
    }
    co_return UserStat{0};
}

QCoro::Task<InviteInfo> QuibAdapter::getInviteInfo()
{
    const Json reply = co_await _userCall("GET", QStringLiteral("/api/v1/invite/gift"));
    co_return readPanelReply([&] { return InviteInfo::fromReply(reply); });
}

QCoro::Task<QString> QuibAdapter::checkIn()
{
    const Json reply = co_await _userCall("POST", QStringLiteral("/api/v1/doCheckIn"));
    // A reply with no "msg" text still counts as success and returns the fixed success text.
    co_return readPanelReply([&] { return optionalString(reply, "msg").value_or(QStringLiteral("签到成功")); });
}

QCoro::Task<GuestConfig> QuibAdapter::getGuestConfig()
{
    // The same getconfig request as getPaymentMethods, sent as a plain GET on _panelClient rather
    // than through _userCall; _replyObject turns the response into the object that is read.
    const HttpResponse response = co_await _panelClient.get(_url(QStringLiteral("/api/v1/getconfig")));
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] { return GuestConfig::fromReply(reply, baseUrl); });
}
