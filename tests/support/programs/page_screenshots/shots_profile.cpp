// The profile tab with its menu (light and dark), the invitation sheet, the
// community sheet, the ticket list, one conversation and the chat page.

#include "pages/customer_service/customer_service_page.h"
#include "pages/home/home_fixture.h"
#include "pages/profile/community_sheet.h"
#include "pages/profile/invite_sheet.h"
#include "pages/profile/profile_page.h"
#include "pages/ticket/ticket_detail_page.h"
#include "pages/ticket/ticket_list_page.h"
#include "platform/gui/web_view/web_view.h"
#include "screenshot_set.h"
#include "support/https_test_server.h"
#include "support/standin_chat.h"
#include "widgets/bottom_sheet.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The shift gives 2^30 = 1073741824 bytes, computed in qint64 so the multiples below do not
// overflow int.
constexpr qint64 GiB = qint64(1) << 30;

// The account is signed in, on plan 2, and expires 45 days after the call. The subscription shares
// that expiry, and its u and d add up to 62.5 GiB of the 100 GiB allowed.
AuthState account()
{
    AuthState a;
    a.loggedIn = true;
    UserInfo u;
    u.id = 10086;
    u.email = QStringLiteral("demo@orvex.test");
    u.uuid = QStringLiteral("7c1e0f5a-0000-4000-8000-000000000001");
    u.planId = 2;
    u.expiredAt = QDateTime::currentSecsSinceEpoch() + 86400LL * 45;
    u.balance = 12850;
    a.user = u;
    SubscribeInfo s;
    // In qint64, 3 * GiB = 3221225472 and half of it is 1610612736, i.e. 1.5 GiB.
    s.u = 3 * GiB / 2;
    s.d = 61 * GiB;
    s.transferEnable = 100 * GiB;
    s.expiredAt = u.expiredAt;
    a.subscribeInfo = s;
    return a;
}

// createdAt is agoSeconds before the moment of the call, in epoch seconds.
Ticket ticketOf(qint64 id, const QString &title, int status, qint64 agoSeconds)
{
    Ticket t;
    t.id = id;
    t.title = title;
    t.status = status;
    t.createdAt = QDateTime::currentSecsSinceEpoch() - agoSeconds;
    return t;
}

TicketMessage said(bool staff, const QString &text, qint64 agoSeconds)
{
    // The fields are set in aggregate order: whether staff wrote it, the text, then a time
    // agoSeconds before now.
    return TicketMessage{staff, text, QDateTime::currentSecsSinceEpoch() - agoSeconds};
}

// Every scroll area under the page is moved to its maximum, so the bottom of the menu comes into
// view.
void scrollToEnd(QWidget *page)
{
    for (QScrollArea *a : page->findChildren<QScrollArea *>())
        a->verticalScrollBar()->setValue(a->verticalScrollBar()->maximum());
}

// Both themes get the profile shots at the top of the page and at its end. The invitation and
// community sheets are shot only in the light theme.
void profileShots(const QString &out, bool dark)
{
    Theme::apply(dark ? ThemeMode::dark : ThemeMode::light);
    HomeSetup s;
    s.auth = account();
    s.servers = QList<Server>{server(1, QStringLiteral("香港 01")), server(2, QStringLiteral("日本 02")),
                              server(3, QStringLiteral("美国 03")), server(4, QStringLiteral("新加坡 04"))};
    Plan standard;
    standard.id = 2;
    standard.name = QStringLiteral("标准版");
    // The plan's id of 2 matches the planId set in account().
    s.extra = {overrideWith(plansProvider, QList<Plan>{standard}),
               overrideWith(userStatProvider, std::optional<UserStat>(UserStat{2}))};
    PageFixture f(s.overrides());
    f.window.setWindowTitle(QStringLiteral("Velmora"));
    InviteInfo invite;
    invite.codes = {InviteCode{QStringLiteral("ORVX2026")}};
    invite.userNum = 3;
    invite.paybackTotal = 1250;
    invite.inviteUrl = QStringLiteral("https://panel.orvex.test/auth/register?code=ORVX2026");
    invite.giftText = QStringLiteral("每邀请一位好友注册并付费，您可获得其消费金额 10% 的返利。");
    // Each payback amount is parsed from its decimal text with YuanAmount::fromText and then
    // dereferenced.
    for (const auto &[name, yuan] : {std::pair{"li***@qq.com", "3.9"}, std::pair{"wa***@gmail.com", "8.6"}}) {
        InvitePayback p;
        p.userName = QString::fromUtf8(name);
        p.amount = *YuanAmount::fromText(QString::fromLatin1(yuan));
        invite.paybacks << p;
    }
    // The adapter hooks return fixed copies of the invite and the guest config captured here, once
    // for each call.
    f.adapter->onInviteInfo = [invite]() -> QCoro::Task<InviteInfo> { co_return invite; };
    GuestConfig config;
    config.community = {
        CommunityLink{QStringLiteral("Telegram 频道"), QStringLiteral("最新公告与节点状态"),
                      QStringLiteral("https://t.me/orvex_notice"), QStringLiteral("telegram")},
        CommunityLink{QStringLiteral("用户交流群"), QStringLiteral("和其他用户一起讨论"),
                      QStringLiteral("https://t.me/orvex_group"), QStringLiteral("group")},
        CommunityLink{QStringLiteral("YouTube"), QStringLiteral("使用教程视频"),
                      QStringLiteral("https://youtube.com/@orvex"), QStringLiteral("youtube")},
        CommunityLink{QStringLiteral("X"), QString(), QStringLiteral("https://x.com/orvex"), QStringLiteral("twitter")},
        CommunityLink{QStringLiteral("邮件支持"), QStringLiteral("support@orvex.test"),
                      QStringLiteral("mailto:support@orvex.test"), QStringLiteral("email")},
    };
    f.adapter->onGuestConfig = [config]() -> QCoro::Task<GuestConfig> { co_return config; };
    auto *page = new ProfilePage(nullptr, f.container.get());
    f.stack->setRoot(QStringLiteral("profile"), page);
    const QString suffix = dark ? QStringLiteral("_dark") : QString();
    saveShot(f.window, out, QStringLiteral("profile") + suffix);
    scrollToEnd(page);
    saveShot(f.window, out, QStringLiteral("profile_menu") + suffix);
    if (dark)
        return;

    _InviteSheet::_showInviteDialog(page, f.container.get());
    saveShot(f.window, out, QStringLiteral("invite_sheet"));
    // Each sheet is found by its type, and the BottomSheet holding it is closed before the next
    // one opens.
    if (auto *sheet = f.window.findChild<_InviteSheet *>())
        BottomSheet::of(sheet)->close();

    _CommunitySheet::_showCommunitySheet(page, f.container.get());
    saveShot(f.window, out, QStringLiteral("community_sheet"));
    if (auto *sheet = f.window.findChild<_CommunitySheet *>())
        BottomSheet::of(sheet)->close();
}

// The chat page over the stand-in's chat page, served on loopback.
void chatShot(const QString &out)
{
    Theme::apply(ThemeMode::light);
    // The server runs in plain HTTP mode on loopback; if it cannot listen, the chat shot is
    // skipped.
    HttpsTestServer server(HttpsTestServer::Mode::Http);
    if (!server.listen())
        return;
    const QString other = server.url(QStringLiteral("/chat/elsewhere/"), true).toString();
    // Every request is answered with the chat embed page, which refers to the /chat/elsewhere/ URL
    // built above.
    server.setFallback([other](const TestHttpRequest &) {
        TestHttpReply r;
        r.body = StandinChat::embedPage(other, QStringLiteral("/chat/"));
        r.header("Content-Type", "text/html; charset=utf-8");
        return r;
    });
    PageFixture f;
    f.window.setWindowTitle(QStringLiteral("Velmora"));
    const AuthState a = account();
    auto *chat = new _WindowsCustomerServicePage(
        CustomerServicePage::embedUrl(server.url(QStringLiteral("/chat/")).toString(), QStringLiteral("demo-site")),
        ChatAccount::of(a.user, a.subscribeInfo, QStringLiteral("标准版")));
    f.stack->push(chat);
    // The wait allows up to 30000 ms and ends on failure as well as on a loaded web view, so the
    // shot is taken either way.
    waitForScreen([chat] { return chat->failed() || (chat->webView() && !chat->loading()); }, 30000);
    QTest::qWait(1000); // the stand-in's chat object comes late and logs the pushes
    // The page itself is shown by the page helper: its picture goes into the shot.
    if (WebView *view = chat->webView()) {
        // The spy is created before requestPicture, so a picture that arrives at once is still
        // caught; the wait allows up to 10000 ms.
        QSignalSpy arrived(view, &WebView::pictureArrived);
        view->requestPicture();
        arrived.wait(10000);
    }
    saveShot(f.window, out, QStringLiteral("chat"));
}

} // namespace

// The "profile" group takes the profile shots in both themes, then the tickets with one shared
// fixture, and ends with the chat shot on its own server.
static ScreenshotSet profileSet(QStringLiteral("profile"), [](const QString &out) {
    profileShots(out, false);
    profileShots(out, true);
    Theme::apply(ThemeMode::light);

    PageFixture f;
    f.window.setWindowTitle(QStringLiteral("Velmora"));
    // The three tickets have statuses 1, 1 and 0 and are 2, 6 and 40 days old.
    const QList<Ticket> tickets = {
        ticketOf(301, QStringLiteral("香港节点晚高峰无法连接，日本节点正常，希望尽快排查上游线路"), 1, 2 * 86400),
        ticketOf(296, QStringLiteral("续费后套餐没有立即生效"), 1, 6 * 86400),
        ticketOf(288, QStringLiteral("发票申请"), 0, 40 * 86400)};
    f.adapter->onTickets = [tickets]() -> QCoro::Task<QList<Ticket>> { co_return tickets; };
    Ticket detail = tickets.first();
    // The conversation alternates between user and staff, oldest first: 2 days, 1 day, 1 hour and
    // 10 minutes ago.
    detail.messages = {
        said(false, QStringLiteral("每天晚上八点以后香港 01 和 02 都连不上，日本节点正常。"), 2 * 86400),
        said(true, QStringLiteral("您好，我们已经排查到上游线路拥堵，正在扩容，请先使用香港 03。"), 86400),
        said(false, QStringLiteral("好的，香港 03 可以用，谢谢。"), 3600),
        said(true, QStringLiteral("不客气，扩容完成后我们会在频道通知。"), 600)};
    // The same detail is returned whatever id is asked for.
    f.adapter->onTicketDetail = [detail](std::int64_t) -> QCoro::Task<Ticket> { co_return detail; };
    auto *list = new TicketListPage(nullptr, f.container.get());
    f.stack->setRoot(QStringLiteral("tickets"), list);
    saveShot(f.window, out, QStringLiteral("ticket_list"));
    f.stack->push(new TicketDetailPage(tickets.first(), nullptr, f.container.get()));
    saveShot(f.window, out, QStringLiteral("ticket_detail"));
    // The detail page is popped and given 300 ms to leave before the create sheet opens over the
    // list.
    f.stack->pop();
    QTest::qWait(300);
    list->_showCreateSheet();
    saveShot(f.window, out, QStringLiteral("ticket_create"));

    // The chat shot builds its own fixture and server, separate from the ticket fixture.
    chatShot(out);
});
