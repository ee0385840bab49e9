// The customer chat page in a real web view over pages from a loopback
// server: the engine loads only when the page opens, the chat page's script
// object receives exactly the account's values (however hostile) after every
// load on the chat host, other hosts go to the system browser and get
// nothing, and a page that cannot load says so.

#include "pages/customer_service/customer_service_page.h"
#include "platform/gui/web_view/web_view.h"
#include "support/gui_url_catcher.h"
#include "support/https_test_server.h"
#include "widgets/app_bar.h"
#include "widgets/page_stack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

namespace {

// One long limit for every web-view wait, since the engine's helper process is started inside
// these tests.
constexpr int kWaitMs = 30000;

// A chat page: its script object appears `delayMs` after the page (as the
// chat service's script loads late) and keeps every command pushed to it.
TestHttpReply chatPage(const QByteArray &body, int delayMs)
{
    // window.pushed exists as soon as the page runs, but window.$crisp only after delayMs, so a
    // script that pushes earlier finds nothing to call; its push is replaced to record each
    // command.
    TestHttpReply r;
    r.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>chat</title></head><body>" + body +
             "<script>window.pushed = [];"
             "setTimeout(function () { window.$crisp = [];"
             "  window.$crisp.push = function (c) { window.pushed.push(c); }; }, " +
             QByteArray::number(delayMs) + ");</script></body></html>";
    r.header("Content-Type", "text/html; charset=utf-8");
    return r;
}

// The page's answer to `script`, or "(no answer)" when it does not answer in time.
QString evaluate(WebView *view, const QString &script)
{
    // The answer and the flag are shared with the callback so they stay alive if it arrives after
    // this function gave up and returned.
    auto result = std::make_shared<QString>(QStringLiteral("(no answer)"));
    auto done = std::make_shared<bool>(false);
    view->runJavaScript(script, [result, done](const QVariant &v) {
        *result = v.toString();
        *done = true;
    });
    // qWaitFor keeps the event loop running, which the runJavaScript callback needs in order to
    // arrive.
    if (!QTest::qWaitFor([done] { return *done; }, kWaitMs))
        return QStringLiteral("(no answer)");
    return *result;
}

// Gives "null" before the page's script ran and "[]" once it ran but nothing was pushed yet.
QString pushed(WebView *view) { return evaluate(view, QStringLiteral("JSON.stringify(window.pushed || null)")); }

// The commands the chat must receive for `account`, as JSON.
QString expectedPushes(const ChatAccount &account)
{
    // The user commands come only for an account with an e-mail, and always before session:data,
    // the order the page's script is held to.
    QJsonArray commands;
    if (!account.email.isEmpty()) {
        commands.append(QJsonArray{QStringLiteral("set"), QStringLiteral("user:email"), QJsonArray{account.email}});
        commands.append(
            QJsonArray{QStringLiteral("set"), QStringLiteral("user:nickname"), QJsonArray{account.nickname}});
    }
    QJsonArray pairs;
    for (const auto &[name, value] : account.sessionData)
        pairs.append(QJsonArray{name, value});
    // QJsonArray{pairs} wraps the pairs in one more array, the [[...]] shape the chat object
    // receives.
    commands.append(QJsonArray{QStringLiteral("set"), QStringLiteral("session:data"), QJsonArray{pairs}});
    return QString::fromUtf8(QJsonDocument(commands).toJson(QJsonDocument::Compact));
}

QString normalised(const QString &json)
{
    // Re-serialises the page's JSON.stringify text compactly so that it can be compared character
    // for character with expectedPushes.
    return QString::fromUtf8(QJsonDocument::fromJson(json.toUtf8()).toJson(QJsonDocument::Compact));
}

UserInfo user(const QString &email)
{
    UserInfo u;
    u.email = email;
    // Expiry and balance are fixed so that only the e-mail varies between rows.
    u.expiredAt = 1'772'000'000;
    u.balance = 1234;
    return u;
}

} // namespace

class TestCustomerServicePage : public QObject {
    Q_OBJECT
private:
    // Serves plain HTTP; URLs built with url(path, true) are treated by the page as another host
    // (see otherHostsGetNothing), while the same server answers them.
    HttpsTestServer m_server{HttpsTestServer::Mode::Http};
    QWidget m_window;
    PageStack *m_stack = nullptr;

    // Built with the page's own embedUrl from the server root and site "site", so its path is the
    // /chat/embed/ route.
    QUrl chatUrl() const { return CustomerServicePage::embedUrl(m_server.url(QStringLiteral("/")).toString(), "site"); }

    // The chat page for `account` on the stack, its first page loaded.
    _WindowsCustomerServicePage *openChat(const ChatAccount &account, const QUrl &url)
    {
        // Waits until the view exists and its first load has finished; gives nullptr on timeout so
        // the caller's QVERIFY fails instead of hanging.
        auto *page = new _WindowsCustomerServicePage(url, account);
        m_stack->push(page);
        if (!QTest::qWaitFor([page] { return page->webView() && !page->loading(); }, kWaitMs))
            return nullptr;
        return page;
    }

    void closeChat()
    {
        // Pops back to the root page and waits until the chat page object is gone, so the next
        // test starts with no chat page in the window.
        while (m_stack->depth() > 1)
            m_stack->pop();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window.findChild<_WindowsCustomerServicePage *>(), kWaitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_server.listen());
        // The /chat/embed/ page links to /elsewhere/ on the other host and to /chat/next/ on its
        // own host, and gets its chat object after 300 ms.
        const QByteArray other = m_server.url(QStringLiteral("/elsewhere/"), true).toEncoded();
        m_server.route(QStringLiteral("/chat/embed/"), [other](const TestHttpRequest &) {
            return chatPage("<a id=\"elsewhere\" href=\"" + other +
                                "\">elsewhere</a>"
                                "<a id=\"again\" href=\"/chat/next/\">again</a>",
                            300);
        });
        // The pages reached from it get the chat object at once.
        m_server.route(QStringLiteral("/chat/next/"), [](const TestHttpRequest &) { return chatPage("next", 0); });
        m_server.route(QStringLiteral("/elsewhere/"), [](const TestHttpRequest &) { return chatPage("elsewhere", 0); });
        m_window.resize(420, 720);
        m_stack = new PageStack(&m_window);
        m_stack->resize(m_window.size());
        // The root page gives depth 1, the level closeChat returns to.
        m_stack->setRoot(QStringLiteral("root"), new QWidget);
        m_window.show();
    }

    void embedUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("site");
        // Rows show embedUrl adding https to a bare host, keeping any path before chat/embed/, and
        // refusing a blank in the host, a non-web scheme or no host.
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("host") << "https://chat.example/"
                              << "abc"
                              << "https://chat.example/chat/embed/?website_id=abc";
        QTest::newRow("host without slash") << "https://chat.example"
                                            << "abc"
                                            << "https://chat.example/chat/embed/?website_id=abc";
        QTest::newRow("host with a path") << "http://127.0.0.1:18447/chat/"
                                          << "demo-site"
                                          << "http://127.0.0.1:18447/chat/chat/embed/?website_id=demo-site";
        // &, = and # are percent-encoded so the site id cannot add query parameters or a fragment.
        QTest::newRow("site id is one value") << "https://chat.example/"
                                              << "a&b=c#d"
                                              << "https://chat.example/chat/embed/?website_id=a%26b%3Dc%23d";
        QTest::newRow("bare host and port") << "127.0.0.5:8448"
                                            << "abc"
                                            << "https://127.0.0.5:8448/chat/embed/?website_id=abc";
        QTest::newRow("bare host name") << "chat.example"
                                        << "abc"
                                        << "https://chat.example/chat/embed/?website_id=abc";
        QTest::newRow("bare host with a path") << "chat.example/support"
                                               << "abc"
                                               << "https://chat.example/support/chat/embed/?website_id=abc";
        QTest::newRow("bare host with a blank") << "chat example"
                                                << "abc"
                                                << "";
        QTest::newRow("not a web address") << "file:///etc/"
                                           << "abc"
                                           << "";
        QTest::newRow("no host") << ""
                                 << "abc"
                                 << "";
    }
    void embedUrl()
    {
        QFETCH(QString, host);
        QFETCH(QString, site);
        QFETCH(QString, expected);
        // FullyEncoded keeps the percent escapes, so they are compared as written.
        QCOMPARE(CustomerServicePage::embedUrl(host, site).toString(QUrl::FullyEncoded), expected);
    }

    // Nothing of the web engine is loaded until a chat page is shown.
    void engineLoadsWhenThePageOpens()
    {
        auto *page =
            new _WindowsCustomerServicePage(chatUrl(), ChatAccount::of(std::nullopt, std::nullopt, std::nullopt));
        // Events are processed first so that work the constructor posted would already have run; a
        // helper process id of 0 means no engine process exists yet.
        QCoreApplication::processEvents();
        QCOMPARE(WebView::helperProcessId(), 0);
        QVERIFY(!page->webView());
        m_stack->push(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->webView() && !page->loading(), kWaitMs);
        QVERIFY(WebView::helperProcessId() != 0);
        QVERIFY(!page->failed());
        QCOMPARE(page->appBar()->title(), QStringLiteral("在线客服"));
        // The cross closes the page and the view goes with it.
        QPointer<WebView> view = page->webView();
        // The app bar's leading button is the cross that closes the page.
        QTest::mouseClick(page->appBar()->leadingButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view, kWaitMs);
        QCOMPARE(m_stack->depth(), 1);
    }

    // What the chat receives is the account as it is, whatever it holds.
    void accountArrivesExactly_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("plan");
        QTest::newRow("sign-in screens: nobody") << false << ""
                                                 << "";
        QTest::newRow("signed in") << true << "bob@example.com"
                                   << "标准版";
        QTest::newRow("quotes, backslashes and line breaks") << true << "a\"b\\c@example.com"
                                                             << "Pro \"年付\" \\ </script>\n<b>";
        QTest::newRow("JavaScript line terminators") << true << "x\u2028y@example.com"
                                                     << "plan\u2029end\u2028";
    }
    void accountArrivesExactly()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(QString, plan);
        SubscribeInfo info;
        // u is 2^30 and d is 2^29 bytes, with 100 × 2^30 as the transfer limit.
        info.u = 1 << 30;
        info.d = 1 << 29;
        info.transferEnable = 100LL << 30;
        const ChatAccount account = signedIn ? ChatAccount::of(user(email), info, plan)
                                             : ChatAccount::of(std::nullopt, std::nullopt, std::nullopt);
        _WindowsCustomerServicePage *page = openChat(account, chatUrl());
        QVERIFY(page);
        // The chat's object comes late; the pushes follow once it is there.
        QTRY_VERIFY_WITH_TIMEOUT(pushed(page->webView()) != QLatin1String("[]"), kWaitMs);
        QCOMPARE(normalised(pushed(page->webView())), expectedPushes(account));
        // The user:email command is present exactly when an account is signed in.
        QCOMPARE(pushed(page->webView()).contains(QLatin1String("user:email")), signedIn);
        closeChat();
    }

    // Each finished load on the chat host hands the account over again;
    // another host opens in the system browser and the view stays.
    void otherHostsGetNothing()
    {
        // Records every URL handed to the system browser instead of being loaded in the view.
        UrlCatcher catcher;
        const ChatAccount account =
            ChatAccount::of(user(QStringLiteral("bob@example.com")), std::nullopt, std::nullopt);
        _WindowsCustomerServicePage *page = openChat(account, chatUrl());
        QVERIFY(page);
        WebView *view = page->webView();
        QTRY_COMPARE_WITH_TIMEOUT(normalised(pushed(view)), expectedPushes(account), kWaitMs);

        // The trailing "1" gives the script a plain value for evaluate to return.
        evaluate(view, QStringLiteral("document.getElementById('elsewhere').click(); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, kWaitMs);
        QCOMPARE(catcher.urls.first(), m_server.url(QStringLiteral("/elsewhere/"), true));
        // The view is still on the chat host: the link to the other host did not move it.
        QVERIFY(page->onChatHost(view->url()));
        QVERIFY(!page->onChatHost(catcher.urls.first()));
        QVERIFY(m_server.requests().size() > 0);
        // The server never saw a request for /elsewhere/, so the view did not fetch the other
        // host's page.
        for (const TestHttpRequest &r : m_server.requests())
            QVERIFY2(r.path != QLatin1String("/elsewhere/"), "the other host's page was loaded");
        // The page is the one pushed to, once.
        QCOMPARE(normalised(pushed(view)), expectedPushes(account));

        // window.open towards the other host is also handed to the system browser.
        evaluate(view, QStringLiteral("window.open('") + m_server.url(QStringLiteral("/elsewhere/"), true).toString() +
                           QStringLiteral("'); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 2, kWaitMs);

        // A page of the chat host the user moves on to gets the account too.
        evaluate(view, QStringLiteral("document.getElementById('again').click(); 1"));
        // The /chat/next/ link stays on the chat host, so the view moves there, and that page's
        // chat object appears at once.
        QTRY_COMPARE_WITH_TIMEOUT(view->url().path(), QStringLiteral("/chat/next/"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(normalised(pushed(view)), expectedPushes(account), kWaitMs);
        closeChat();
    }

    void failedLoad_data()
    {
        QTest::addColumn<bool>("noHost");
        QTest::newRow("nobody answers") << false;
        QTest::newRow("no chat host set") << true;
    }
    void failedLoad()
    {
        QFETCH(bool, noHost);
        QUrl url;
        if (!noHost) {
            // A port taken from a listener that is closed right away, so the connection to it is
            // refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            url = CustomerServicePage::embedUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port), "s");
        }
        // In the "no chat host set" row the URL stays empty.
        auto *page = new _WindowsCustomerServicePage(url, ChatAccount::of(std::nullopt, std::nullopt, std::nullopt));
        m_stack->push(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->failed(), kWaitMs);
        auto *text = page->findChild<QLabel *>(QStringLiteral("chatFailed"));
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(), QStringLiteral("客服加载失败，请检查网络连接"));
        // Once the load has failed, the progress bar is hidden and only the failure text shows.
        QVERIFY(!page->findChild<QProgressBar *>(QStringLiteral("chatProgress"))->isVisible());
        closeChat();
    }
};

QTEST_MAIN(TestCustomerServicePage)
#include "tst_customer_service_page.moc"
