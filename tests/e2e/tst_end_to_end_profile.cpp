// The profile and support road as a user walks it, offscreen (see E2eClient):
// the "我的" tab shows the stand-in's account, a ticket gets a reply that
// shows at the bottom of its conversation, the chat page receives exactly the
// account's values and nothing goes to another host, and a sign-out while
// connected leaves no core and no system proxy behind before the sign-in
// screen shows.

#include "app/orvex_app.h"
#include "config/build_settings.h"
#include "pages/customer_service/customer_service_page.h"
#include "pages/login/login_page.h"
#include "pages/main_shell.h"
#include "pages/profile/profile_menu.h"
#include "pages/profile/profile_page.h"
#include "pages/ticket/ticket_detail_page.h"
#include "pages/ticket/ticket_list_page.h"
#include "platform/app_info/app_info.h"
#include "platform/gui/web_view/web_view.h"
#include "providers/app_data_providers.h"
#include "providers/content_providers.h"
#include "state/container.h"
#include "support/e2e_client.h"
#include "support/gui_body_texts.h"
#include "support/gui_url_catcher.h"
#include "support/standin_service.h"
#include "widgets/app_bar.h"
#include "widgets/busy_button.h"
#include "widgets/crisp_bubble.h"
#include "widgets/notice_dialog.h"
#include "widgets/page_stack.h"

#include <QDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

constexpr int kWaitMs = E2eClient::waitMs;

bool coreGone(E2eClient &e2e, const QString &pid)
{
    if (QFileInfo::exists(QStringLiteral("/proc/self")))
        return !QFileInfo::exists(QStringLiteral("/proc/") + pid);
    return e2e.coreRecord().join(QLatin1Char('\n')).contains(QStringLiteral("exit ") + pid + QLatin1Char(' '));
}

} // namespace

class TestEndToEndProfile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void profileTicketChatAndSignOut();

private:
    MainShell *shell() const { return m_e2e.app()->router()->mainShell(); }
    ProfilePage *openProfile();
    void figuresMatchTheAccount(ProfilePage *page);
    void ticketReply(ProfilePage *page);
    void chatGetsTheAccount();
    void signOutWhileConnected();

    E2eClient m_e2e;
};

void TestEndToEndProfile::initTestCase() { QVERIFY2(m_e2e.setUp(), qPrintable(m_e2e.error())); }

ProfilePage *TestEndToEndProfile::openProfile()
{
    shell()->selectTab(3);
    ProfilePage *page = nullptr;
    if (!QTest::qWaitFor([&] { return (page = E2eClient::visible<ProfilePage>()) && page->body(); }, kWaitMs))
        return nullptr;
    return page;
}

void TestEndToEndProfile::figuresMatchTheAccount(ProfilePage *page)
{
    // What the stand-in serves for the demo account.
    StandinService standin(BuildSettings::compiled());
    const StandinAccount *demo = standin.account(StandinService::demoEmail);
    QVERIFY(demo);
    const qint64 expiry =
        QDateTime::fromString(demo->classExpire, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch();
    const qint64 days = (expiry * 1000 - QDateTime::currentMSecsSinceEpoch()) / 86'400'000;
    const QString used = ProfileFormat::fmtBytes(demo->u + demo->d);
    const QString total = ProfileFormat::fmtBytes(demo->transferEnable);

    _ProfileBody *body = page->body();
    QTRY_VERIFY_WITH_TIMEOUT(body->textsOf(QStringLiteral("userCard")).contains(used + " / " + total), kWaitMs);
    const QStringList card = body->textsOf(QStringLiteral("userCard"));
    QVERIFY2(card.contains(demo->email), qPrintable(card.join('|')));
    QVERIFY2(card.contains(QStringLiteral("UID: #%1").arg(demo->id)), qPrintable(card.join('|')));
    QVERIFY2(card.contains(QStringLiteral("剩余 %1 天").arg(days)), qPrintable(card.join('|')));
    // Once the plan list is in, the badge names the shop's plan of the
    // account, looked up here from the stand-in's own list.
    QTRY_VERIFY_WITH_TIMEOUT(!m_e2e.app()->container().read(plansProvider).valueOr({}).isEmpty(), kWaitMs);
    QString badge = QStringLiteral("套餐 #%1").arg(demo->planId);
    for (const Plan &p : m_e2e.app()->container().read(plansProvider).valueOr({})) {
        if (p.id == demo->planId)
            badge = p.name;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(body->textsOf(QStringLiteral("userCard")).contains(badge),
                              qPrintable(body->textsOf(QStringLiteral("userCard")).join('|')), kWaitMs);
    const QStringList stats = body->textsOf(QStringLiteral("statsRow"));
    const auto valueOf = [&stats](const QString &label) { return stats.value(stats.indexOf(label) + 1); };
    QCOMPARE(valueOf(QStringLiteral("剩余天数")), QString::number(days));
    QCOMPARE(valueOf(QStringLiteral("账户余额")), demo->money);
    QCOMPARE(valueOf(QStringLiteral("已用流量")) + " " + stats.value(stats.indexOf(QStringLiteral("已用流量")) + 2),
             used);
    QTRY_VERIFY_WITH_TIMEOUT(body->figures().serverCount > 0, kWaitMs);
}

void TestEndToEndProfile::ticketReply(ProfilePage *page)
{
    _ProfileBody *body = page->body();
    for (_MenuSection *s : body->sections()) {
        for (_MenuTile *t : s->tiles()) {
            if (t->spec().title == QStringLiteral("工单支持")) {
                body->scrollArea()->ensureWidgetVisible(t);
                QTRY_VERIFY_WITH_TIMEOUT(!t->visibleRegion().isEmpty(), kWaitMs);
                QTest::mouseClick(t, Qt::LeftButton);
            }
        }
    }
    TicketListPage *list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = E2eClient::visible<TicketListPage>()) && !list->loading(), kWaitMs);
    QVERIFY2(!list->cards().isEmpty(), qPrintable(bodyTexts(list).join('|')));
    QWidget *open = nullptr;
    for (QWidget *card : list->cards()) {
        if (static_cast<_TicketCard *>(card)->ticket().status == 1)
            open = card;
    }
    QVERIFY(open);
    QTest::mouseClick(open, Qt::LeftButton);
    TicketDetailPage *detail = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((detail = E2eClient::visible<TicketDetailPage>()) && !detail->loading(), kWaitMs);
    QVERIFY(!detail->bubbles().isEmpty());
    const int before = detail->bubbles().size();

    const QString reply = QStringLiteral("端到端测试的回复 %1").arg(QDateTime::currentMSecsSinceEpoch());
    // Chinese comes through an input method; the field gets the text as it would.
    detail->replyField()->setFocus();
    detail->replyField()->insertPlainText(QStringLiteral("  ") + reply + QStringLiteral("  "));
    QTest::mouseClick(detail->sendButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!detail->sending() && detail->bubbles().size() == before + 1, kWaitMs);
    QWidget *last = detail->bubbles().last();
    QCOMPARE(last->findChild<QLabel *>(QStringLiteral("bubbleText"))->text(), reply);
    QCOMPARE(last->objectName(), QStringLiteral("ownBubble"));
    QVERIFY(detail->replyField()->toPlainText().isEmpty());
    // The reply is in view at the bottom of the conversation.
    QTRY_VERIFY_WITH_TIMEOUT(detail->messageList()->viewport()->rect().contains(
                                 QRect(last->mapTo(detail->messageList()->viewport(), QPoint(0, 0)), last->size())),
                             kWaitMs);

    // Back to the list, then back to the tab.
    PageStack *stack = PageStack::of(detail);
    QVERIFY(stack);
    stack->pop();
    QTRY_VERIFY_WITH_TIMEOUT(E2eClient::visible<TicketListPage>(), kWaitMs);
    stack->pop();
    QTRY_VERIFY_WITH_TIMEOUT(E2eClient::visible<ProfilePage>(), kWaitMs);
}

namespace {

// What the stand-in chat page recorded of its pushes: {"origin", "command"} each.
QJsonArray chatRecords(E2eClient &e2e)
{
    QString error;
    const QByteArray body =
        e2e.fetchDirect(QUrl(BuildSettings::compiled().chatHost).resolved(QUrl(QStringLiteral("record"))), &error);
    if (!error.isEmpty())
        qWarning().noquote() << "chat records:" << error;
    return QJsonDocument::fromJson(body).array();
}

} // namespace

void TestEndToEndProfile::chatGetsTheAccount()
{
    UrlCatcher browser;
    StandinService standin(BuildSettings::compiled());
    const StandinAccount *demo = standin.account(StandinService::demoEmail);
    QVERIFY(demo);
    const QJsonArray before = chatRecords(m_e2e);

    // The chat bubble opens the chat page; the engine comes with it.
    QCOMPARE(WebView::helperProcessId(), 0);
    shell()->bubble()->onTap();
    _WindowsCustomerServicePage *chat = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (chat = E2eClient::visible<_WindowsCustomerServicePage>()) && chat->webView() && !chat->loading(), kWaitMs);
    QVERIFY(WebView::helperProcessId() != 0);
    QVERIFY(!chat->failed());

    // Exactly the account, as the stand-in holds it, and only on the chat host.
    QString plan = QStringLiteral("未订阅");
    for (const Plan &p : m_e2e.app()->container().read(plansProvider).valueOr({})) {
        if (p.id == demo->planId)
            plan = p.name;
    }
    const double gib = double(1LL << 30);
    const QString expiry = QDateTime::fromString(demo->classExpire, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                               .toString(QStringLiteral("yyyy-MM-dd"));
    const QJsonArray session = {
        QJsonArray{QStringLiteral("Plan"), plan},
        QJsonArray{QStringLiteral("VIP_Time"), expiry},
        QJsonArray{QStringLiteral("UsedTraffic"), QString::number((demo->u + demo->d) / gib, 'f', 2) + " GB"},
        QJsonArray{QStringLiteral("AllTraffic"), QString::number(demo->transferEnable / gib, 'f', 2) + " GB"},
        QJsonArray{QStringLiteral("Money"),
                   QStringLiteral("¥") + QString::number(demo->money.toDouble(), 'f', 2) + " Win" + AppInfo::version()},
    };
    const QJsonArray expected = {
        QJsonArray{QStringLiteral("set"), QStringLiteral("user:email"), QJsonArray{demo->email}},
        QJsonArray{QStringLiteral("set"), QStringLiteral("user:nickname"), QJsonArray{demo->email.section('@', 0, 0)}},
        QJsonArray{QStringLiteral("set"), QStringLiteral("session:data"), QJsonArray{session}},
    };
    const QString chatOrigin = ChatPushScript::originOf(chat->chatUrl());
    QTRY_VERIFY_WITH_TIMEOUT(chatRecords(m_e2e).size() >= before.size() + expected.size(), kWaitMs);
    const QJsonArray records = chatRecords(m_e2e);
    QJsonArray received;
    for (qsizetype i = before.size(); i < records.size(); ++i) {
        const QJsonObject r = records.at(i).toObject();
        QCOMPARE(r.value(QStringLiteral("origin")).toString(), chatOrigin);
        received.append(r.value(QStringLiteral("command")));
    }
    QCOMPARE(QJsonDocument(received).toJson(QJsonDocument::Compact),
             QJsonDocument(expected).toJson(QJsonDocument::Compact));

    // Its link to another host opens in the system browser; the view stays
    // on the chat and nothing is pushed anywhere else.
    WebView *view = chat->webView();
    view->runJavaScript(QStringLiteral("document.getElementById('elsewhere').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(browser.urls.size(), 1, kWaitMs);
    QCOMPARE(browser.urls.first().host(), QStringLiteral("localhost"));
    QVERIFY(chat->onChatHost(view->url()));
    const QJsonArray after = chatRecords(m_e2e);
    QCOMPARE(after.size(), records.size());
    for (const QJsonValue &r : after)
        QVERIFY2(r.toObject().value(QStringLiteral("origin")).toString() == chatOrigin, "pushed to another host");

    // The cross closes the page and the view goes with it.
    QPointer<WebView> gone = view;
    QTest::mouseClick(chat->appBar()->leadingButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!gone, kWaitMs);
}

void TestEndToEndProfile::signOutWhileConnected()
{
    const QStringList started = m_e2e.coreStarts();
    QVERIFY(!started.isEmpty());
    const QString pid = started.last();
    QVERIFY(!coreGone(m_e2e, pid));
    // The default mode hands out a PAC URL ('auto'); the global mode would be 'manual'.
    QTRY_VERIFY_WITH_TIMEOUT(m_e2e.lastProxyMode() == QLatin1String("'auto'") ||
                                 m_e2e.lastProxyMode() == QLatin1String("'manual'"),
                             kWaitMs);

    // By the time the sign-in screen shows, the core has ended and the
    // system proxy is off.
    QVERIFY2(m_e2e.signOut(), qPrintable(m_e2e.error()));
    QCOMPARE(m_e2e.lastProxyMode(), QStringLiteral("'none'"));
    QVERIFY(coreGone(m_e2e, pid));
    QVERIFY(!m_e2e.app()->container().read(authNotifierProvider).value().loggedIn);
}

void TestEndToEndProfile::profileTicketChatAndSignOut()
{
    QVERIFY2(m_e2e.start(), qPrintable(m_e2e.error()));
    QVERIFY2(m_e2e.signIn(), qPrintable(m_e2e.error()));
    // The panel's announcement, when it has one, greets the user first; it is put away.
    QVERIFY2(m_e2e.dismissAnnouncement(), qPrintable(m_e2e.error()));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    QVERIFY2(m_e2e.connectTunnel(), qPrintable(m_e2e.error()));

    ProfilePage *page = openProfile();
    QVERIFY(page);
    figuresMatchTheAccount(page);
    if (QTest::currentTestFailed())
        return;
    ticketReply(page);
    if (QTest::currentTestFailed())
        return;
    chatGetsTheAccount();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(E2eClient::visible<ProfilePage>() == page, kWaitMs);
    signOutWhileConnected();
}

QTEST_MAIN(TestEndToEndProfile)
#include "tst_end_to_end_profile.moc"
