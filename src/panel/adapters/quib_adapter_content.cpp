// Content operations: the announcement, the notice channel, tickets,
// invitations, the daily check-in and the panel's public configuration.

#include "panel/adapters/quib_adapter.h"

#include "models/panel_values.h"
#include "panel/adapters/quib_reply.h"

namespace {

QUrlQuery tokenQuery(const QString &token)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("token"), token);
    return q;
}

} // namespace

QCoro::Task<QList<Notice>> QuibAdapter::getNotices()
{
    const HttpResponse response =
        co_await _panelClient.get(_url(QStringLiteral("/api/v1/ann")), tokenQuery(co_await _token()));
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] { return Notice::listFromReply(reply); });
}

QCoro::Task<QList<TgNotice>> QuibAdapter::getTgNotices()
{
    try {
        const HttpResponse response =
            co_await _panelClient.get(_url(QStringLiteral("/api/v1/tgnotices")), tokenQuery(co_await _token()));
        const Json reply = _replyObject(response);
        const std::optional<QList<TgNotice>> feed = readPanelReply([&]() -> std::optional<QList<TgNotice>> {
            if (jsonIntOr(reply, "ret", 0) != 1)
                return std::nullopt;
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
    const HttpResponse response =
        co_await _panelClient.get(_url(QStringLiteral("/api/v1/tickets")), tokenQuery(co_await _token()));
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] {
        _assertRet(reply);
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
    const HttpResponse response =
        co_await _panelClient.post(_url(QStringLiteral("/api/v1/ticket/detail")), body, tokenQuery(co_await _token()));
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] {
        _assertRet(reply);
        return Ticket::fromDetail(jsonObject(reply, "data"), id);
    });
}

QCoro::Task<void> QuibAdapter::createTicket(QString title, QString content)
{
    Json body = Json::object();
    body["title"] = toJson(title);
    body["content"] = toJson(content);
    const HttpResponse response =
        co_await _panelClient.post(_url(QStringLiteral("/api/v1/ticket/add")), body, tokenQuery(co_await _token()));
    const Json reply = _replyObject(response);
    readPanelReply([&] { _assertRet(reply); });
}

QCoro::Task<void> QuibAdapter::replyTicket(std::int64_t id, QString content)
{
    Json body = Json::object();
    body["id"] = id;
    body["content"] = toJson(content);
    const HttpResponse response =
        co_await _panelClient.post(_url(QStringLiteral("/api/v1/ticket/update")), body, tokenQuery(co_await _token()));
    const Json reply = _replyObject(response);
    readPanelReply([&] { _assertRet(reply); });
}

QCoro::Task<UserStat> QuibAdapter::getUserStat()
{
    try {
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
    const HttpResponse response =
        co_await _panelClient.get(_url(QStringLiteral("/api/v1/invite/gift")), tokenQuery(co_await _token()));
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] {
        _assertRet(reply);
        return InviteInfo::fromReply(reply);
    });
}

QCoro::Task<QString> QuibAdapter::checkIn()
{
    HttpRequest request;
    request.method = "POST";
    request.path = _url(QStringLiteral("/api/v1/doCheckIn"));
    request.query = tokenQuery(co_await _token());
    const HttpResponse response = co_await _panelClient.send(request);
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] {
        _assertRet(reply);
        return optionalString(reply, "msg").value_or(QStringLiteral("签到成功"));
    });
}

QCoro::Task<GuestConfig> QuibAdapter::getGuestConfig()
{
    const HttpResponse response = co_await _panelClient.get(_url(QStringLiteral("/api/v1/getconfig")));
    const Json reply = _replyObject(response);
    co_return readPanelReply([&] { return GuestConfig::fromReply(reply, baseUrl); });
}
