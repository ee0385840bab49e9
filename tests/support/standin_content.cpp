#include "support/standin_content.h"

#include "support/standin_service.h"

#include <QDateTime>
#include <QMap>
#include <QSet>

#include <memory>

namespace {

const qint64 kStaffId = 1;

QString ago(qint64 secs)
{
    // Local time secs seconds ago in the panel's date format, so seeded dates move with the clock.
    return QDateTime::currentDateTime().addSecs(-secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::string s(const QString &t) { return t.toStdString(); }

struct Ticket {
    qint64 id = 0;
    QString title;
    QString status; // "开启" or "关闭"
    QString createdAt;
    Json messages = Json::array(); // newest first, as the panel lists them

    // Prepends, which keeps messages newest first only as long as they are added in time order.
    void add(Json message) { messages.insert(messages.begin(), std::move(message)); }
};

struct ContentState {
    QMap<qint64, QList<Ticket>> tickets; // account id -> tickets
    // Account ids that have checked in; never cleared, so each account can check in once for as
    // long as this state lives.
    QSet<qint64> checkedIn;
    qint64 nextTicketId = 320;
    qint64 nextMessageId = 9100;

    QList<Ticket> &ticketsOf(const StandinAccount &a)
    {
        // Only an account's first lookup creates its list, so later changes persist; any account
        // but the demo one starts with no tickets.
        if (!tickets.contains(a.id)) {
            QList<Ticket> list;
            if (a.email == StandinService::demoEmail) {
                Ticket t;
                t.id = 301;
                t.title = QStringLiteral("香港节点晚高峰无法连接");
                t.status = QStringLiteral("开启");
                t.createdAt = ago(2 * 86400);
                t.add(message(a.id, QStringLiteral("每天晚上八点以后香港 01 和 02 都连不上，日本节点正常。"),
                              ago(2 * 86400)));
                t.add(message(kStaffId, QStringLiteral("您好，我们已经排查到上游线路拥堵，正在扩容，请先使用香港 03。"),
                              ago(86400)));
                t.add(message(a.id, QStringLiteral("好的，香港 03 可以用，谢谢。"), ago(3600)));
                list << t;
                Ticket done;
                done.id = 288;
                done.title = QStringLiteral("发票申请");
                done.status = QStringLiteral("关闭");
                done.createdAt = QStringLiteral("2026-02-11 09:20:00");
                done.add(message(a.id, QStringLiteral("请帮忙开具 1 月份订单的电子发票。"),
                                 QStringLiteral("2026-02-11 09:20:00")));
                done.add(message(kStaffId, QStringLiteral("已发送至您的注册邮箱，请查收。"),
                                 QStringLiteral("2026-02-11 15:02:41")));
                list << done;
            }
            tickets.insert(a.id, list);
        }
        return tickets[a.id];
    }

    Json message(qint64 userId, const QString &content, const QString &at)
    {
        // Each call takes the next message id, so seeding the demo account's five messages uses up
        // five ids.
        return Json{{"id", nextMessageId++}, {"user_id", userId}, {"content", s(content)}, {"created_at", s(at)}};
    }
};

Json headOf(const Ticket &t)
{
    return Json{{"id", t.id}, {"title", s(t.title)}, {"status", s(t.status)}, {"created_at", s(t.createdAt)}};
}

StandinPanelReply okBody(Json body)
{
    Json out = Json::object();
    out["ret"] = 1;
    // Copies every key of body over the reply after ret is set, so a body key named ret would
    // replace it.
    for (auto it = body.begin(); it != body.end(); ++it)
        out[it.key()] = it.value();
    return StandinPanelReply::ok(out);
}

std::int64_t intIn(const Json &body, const char *key)
{
    // Missing, non-integer or non-object input gives -1, which no ticket id matches, so detail and
    // update answer with the not-found message.
    if (!body.is_object() || !body.contains(key) || !body[key].is_number_integer())
        return -1;
    return body[key].get<std::int64_t>();
}

QString textIn(const Json &body, const char *key)
{
    // Anything but a string gives empty text, which the add and update routes reject after
    // trimming.
    if (!body.is_object() || !body.contains(key) || !body[key].is_string())
        return {};
    return QString::fromStdString(body[key].get<std::string>());
}

} // namespace

void installStandinContentRoutes(StandinService &service)
{
    // The ticket and check-in lambdas each hold a copy of this pointer, which keeps the one state
    // alive as long as any of them exists.
    auto state = std::make_shared<ContentState>();

    service.route("GET", QStringLiteral("/api/v1/ann"), [](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        Json data = Json{{"id", 1},
                         {"title", "🎉 春季促销与节点升级公告"},
                         {"content", "<p>亲爱的用户：</p><p>即日起至 <b>4 月 30 日</b>，年付套餐使用优惠码 "
                                     "<code>WELCOME10</code> 立减 10 元。</p><p>香港、日本节点已完成扩容。</p>"},
                         {"date", "2026-03-20 12:00:00"}};
        return okBody(Json{{"data", data}});
    });

    service.route("GET", QStringLiteral("/api/v1/tgnotices"), [](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // Notices are listed newest first. Their hashtags come in several shapes (JSON text, an
        // array, an empty string), and their dates are either relative or in ISO form with T.
        Json data = Json::array();
        data.push_back(
            Json{{"id", 57},
                 {"message_id", 1057},
                 {"content",
                  "#维护 香港 02 节点紧急维护\n预计 30 分钟内恢复，请暂时切换其他节点。\n给您带来不便，敬请谅解。"},
                 {"hashtags", "[\"维护\",\"香港\"]"},
                 {"date", s(ago(25 * 60))},
                 {"views", 1832}});
        data.push_back(Json{{"id", 56},
                            {"message_id", 1056},
                            {"content", "#更新 Windows 客户端 1.0.0 发布\n新增分应用代理与规则备份。"},
                            {"hashtags", Json::array({"更新", "客户端"})},
                            {"date", s(ago(5 * 3600))},
                            {"views", 2410}});
        data.push_back(Json{{"id", 55},
                            {"message_id", 1055},
                            {"content", "#活动 春季促销开启\n年付立减 10 元，截止 4 月 30 日。"},
                            {"hashtags", "[\"活动\",\"促销\"]"},
                            {"date", s(ago(3 * 86400))},
                            {"views", 5120}});
        data.push_back(Json{{"id", 54},
                            {"message_id", 1054},
                            {"content", "欢迎加入 Orvex 官方频道"},
                            {"hashtags", ""},
                            {"date", "2026-01-02T09:00:00"},
                            {"views", 9001}});
        return okBody(Json{{"data", data}});
    });

    service.route("GET", QStringLiteral("/api/v1/tickets"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        Json data = Json::array();
        // Only the heads are listed, in list order, so a ticket prepended by add comes first.
        for (const Ticket &t : state->ticketsOf(*r.account))
            data.push_back(headOf(t));
        return okBody(Json{{"data", data}});
    });

    service.route("POST", QStringLiteral("/api/v1/ticket/detail"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        const std::int64_t id = intIn(r.body, "id");
        for (const Ticket &t : state->ticketsOf(*r.account)) {
            if (t.id != id)
                continue;
            Json data = headOf(t);
            // The detail also carries the owner's id, so a client can tell the owner's messages
            // from those with the staff id.
            data["user_id"] = r.account->id;
            data["message"] = t.messages;
            return okBody(Json{{"data", data}});
        }
        return StandinPanelReply::fail(QStringLiteral("工单不存在"));
    });

    service.route("POST", QStringLiteral("/api/v1/ticket/add"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        const QString title = textIn(r.body, "title").trimmed();
        const QString content = textIn(r.body, "content").trimmed();
        if (title.isEmpty() || content.isEmpty())
            return StandinPanelReply::fail(QStringLiteral("标题和内容不能为空"));
        Ticket t;
        // The id is taken only after validation, so rejected submissions leave no gap in ticket
        // ids.
        t.id = state->nextTicketId++;
        t.title = title;
        t.status = QStringLiteral("开启");
        t.createdAt = ago(0);
        t.add(state->message(r.account->id, content, t.createdAt));
        state->ticketsOf(*r.account).prepend(t);
        // Success goes through fail with code 1 and a message, and carries no ticket data.
        return StandinPanelReply::fail(QStringLiteral("工单已提交"), 1);
    });

    service.route("POST", QStringLiteral("/api/v1/ticket/update"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        const std::int64_t id = intIn(r.body, "id");
        const QString content = textIn(r.body, "content").trimmed();
        if (content.isEmpty())
            return StandinPanelReply::fail(QStringLiteral("回复内容不能为空"));
        // The empty-content check comes before the lookup, so an empty reply to an unknown ticket
        // reports empty content rather than not found.
        for (Ticket &t : state->ticketsOf(*r.account)) {
            if (t.id != id)
                continue;
            // Only the seeded ticket 288 starts closed, and no route here changes a status.
            if (t.status != QStringLiteral("开启"))
                return StandinPanelReply::fail(QStringLiteral("工单已关闭，无法回复"));
            t.add(state->message(r.account->id, content, ago(0)));
            return StandinPanelReply::fail(QStringLiteral("回复成功"), 1);
        }
        return StandinPanelReply::fail(QStringLiteral("工单不存在"));
    });

    // Captures the service by reference, so the service must outlive these routes.
    service.route("GET", QStringLiteral("/api/v1/invite/gift"), [&service](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        const bool demo = r.account->email == StandinService::demoEmail;
        Json list = Json::array();
        if (demo) {
            list.push_back(Json{{"user_name", "li***@qq.com"}, {"ref_get", 3.9}});
            list.push_back(Json{{"user_name", "wa***@gmail.com"}, {"ref_get", 8.6}});
            // This entry has no user_name, so the list holds a row with that field absent.
            list.push_back(Json{{"ref_get", 0}});
        }
        const QString code = demo ? QStringLiteral("ORVX2026") : QString();
        // Accounts other than the demo one get an empty code and URL and zero counts, but the same
        // gift text.
        return okBody(
            Json{{"invite_code", s(code)},
                 {"user_num", demo ? 3 : 0},
                 {"back_sum", demo ? 12.5 : 0},
                 {"invite_url", demo ? s(service.panelBaseUrl() + QStringLiteral("/auth/register?code=") + code) : ""},
                 {"invite_gift", "<p>每邀请一位好友注册并付费，您可获得其消费金额 <b>10%</b> 的返利。</p>"},
                 {"list", list}});
    });

    service.route("POST", QStringLiteral("/api/v1/doCheckIn"), [state](StandinPanelRequest &r) {
        if (!r.account)
            return StandinPanelReply::fail({}, -1);
        // A second check-in of the same account fails until the routes are installed again with a
        // new state.
        if (state->checkedIn.contains(r.account->id))
            return StandinPanelReply::fail(QStringLiteral("您今天已经签到过了，明天再来吧"));
        state->checkedIn.insert(r.account->id);
        return StandinPanelReply::fail(QStringLiteral("签到成功，获得了 312MB 流量"), 1);
    });
}
