// (Built on Linux only: the Windows build made here has no web engine.)
// The embedded web view: the rules it keeps whatever the caller's policy
// (web schemes only, permissions denied, certificate errors refused, nothing
// kept between views), the policy for navigations and new windows, the
// reports of main-frame loads, and the page running in the page helper: the
// web engine never enters this process, the helper ends with the last view,
// and a helper that cannot start or that dies is a failed load. Pages come
// from a plain HTTP server on loopback.

#include "platform/gui/web_view/web_view.h"
#include "support/https_test_server.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kWaitMs = 30000;

// Whether the process has the web engine's library mapped.
bool engineMapped(const QString &pid = QStringLiteral("self"))
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

bool processExists(qint64 pid) { return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

TestHttpReply page(const QByteArray &html)
{
    TestHttpReply r;
    r.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + html + "</body></html>";
    r.header("Content-Type", "text/html; charset=utf-8");
    return r;
}

// Catches what the view hands to the system's URL opener.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

// The page's title, or "(no answer)" when the page does not answer in time.
QString titleOf(WebView *view)
{
    auto title = std::make_shared<QString>(QStringLiteral("(no answer)"));
    auto done = std::make_shared<bool>(false);
    view->runJavaScript(QStringLiteral("document.title"), [title, done](const QVariant &v) {
        *title = v.toString();
        *done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!*done && clock.elapsed() < kWaitMs)
        QTest::qWait(20);
    return *title;
}

} // namespace

Q_DECLARE_METATYPE(WebNavigation)
Q_DECLARE_METATYPE(WebNewWindow)

class TestWebView : public QObject {
    Q_OBJECT
private:
    HttpsTestServer m_server{HttpsTestServer::Mode::Http};
    UrlCatcher m_catcher;
    QWidget m_window;

    QUrl url(const QString &path) const { return m_server.url(path); }

    // A view over `policy`, shown, with its first page loaded.
    WebView *openView(WebViewPolicy policy, const QString &path)
    {
        QString why;
        WebView *view = WebView::create(std::move(policy), &m_window, &why);
        if (!view) {
            qWarning().noquote() << why;
            return nullptr;
        }
        view->resize(m_window.size());
        view->show();
        QSignalSpy finished(view, &WebView::loadFinished);
        view->load(url(path));
        if (!finished.wait(kWaitMs))
            return nullptr;
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_server.listen());
        m_server.route(QStringLiteral("/"), [](const TestHttpRequest &) {
            return page("<title>start</title><a id=\"next\" href=\"/next\">next</a>");
        });
        m_server.route(QStringLiteral("/applink"), [](const TestHttpRequest &) {
            return page("<title>applink</title><a id=\"app\" href=\"alipays://platformapi/startapp?appId=1\""
                        " style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\">open the app</a>");
        });
        m_server.route(QStringLiteral("/red"), [](const TestHttpRequest &) {
            return page(
                "<title>red</title><style>html, body { margin: 0; height: 100%; background: #ff0000; }</style>");
        });
        m_server.route(QStringLiteral("/next"), [](const TestHttpRequest &) { return page("<title>next</title>"); });
        m_server.route(QStringLiteral("/ask"), [](const TestHttpRequest &) {
            return page(
                "<title>asking</title><script>"
                "Notification.requestPermission().then(function (r) { document.title = 'notifications ' + r; });"
                "</script>");
        });
        m_server.route(QStringLiteral("/where"), [](const TestHttpRequest &) {
            return page("<title>asking</title><script>"
                        "navigator.geolocation.getCurrentPosition("
                        "  function () { document.title = 'located'; },"
                        "  function (e) { document.title = 'location error ' + e.code; });"
                        "</script>");
        });
        m_server.route(QStringLiteral("/cookie"), [](const TestHttpRequest &) {
            TestHttpReply r = page("<title>cookie</title>");
            r.header("Set-Cookie", "session=abc123; Path=/; Max-Age=86400");
            return r;
        });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("alipays"), &m_catcher, "open");
        m_window.resize(640, 480);
        m_window.show();
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("alipays"));
    }

    void init() { m_catcher.urls.clear(); }

    // What is let into a view, whatever the policy says, and what the policy decides.
    void decisions_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<WebNavigation>("navigation");
        QTest::addColumn<WebNewWindow>("newWindow");
        const bool main = true;
        const WebNewWindow here = WebNewWindow::openHere;
        const WebNewWindow none = WebNewWindow::ignore;
        const WebNewWindow outside = WebNewWindow::openExternally;
        QTest::newRow("https page") << "open"
                                    << "https://pay.example.com/order/1" << main << WebNavigation::allow << here;
        QTest::newRow("http page") << "open"
                                   << "http://127.0.0.1:8080/pay" << main << WebNavigation::allow << here;
        QTest::newRow("upper-case scheme") << "open"
                                           << "HTTPS://pay.example.com/" << main << WebNavigation::allow << here;
        QTest::newRow("file") << "open"
                              << "file:///etc/passwd" << main << WebNavigation::block << none;
        QTest::newRow("javascript") << "open"
                                    << "javascript:alert(1)" << main << WebNavigation::block << none;
        QTest::newRow("data") << "open"
                              << "data:text/html,<b>x</b>" << main << WebNavigation::block << none;
        QTest::newRow("app link") << "open"
                                  << "alipays://platformapi/startapp?appId=1" << main << WebNavigation::block << none;
        QTest::newRow("http without host") << "open"
                                           << "http:///pay" << main << WebNavigation::block << none;
        QTest::newRow("blank page") << "open"
                                    << "about:blank" << main << WebNavigation::block << none;
        QTest::newRow("blank frame") << "open"
                                     << "about:blank" << !main << WebNavigation::allow << none;
        QTest::newRow("srcdoc frame") << "open"
                                      << "about:srcdoc" << !main << WebNavigation::allow << none;
        QTest::newRow("file frame") << "open"
                                    << "file:///etc/passwd" << !main << WebNavigation::block << none;
        QTest::newRow("own host, hosts policy") << "hosts"
                                                << "https://chat.example.com/a" << main << WebNavigation::allow << here;
        QTest::newRow("own host, other case and port written")
            << "hosts"
            << "https://CHAT.example.com:443/a" << main << WebNavigation::allow << here;
        QTest::newRow("own host, other port")
            << "hosts"
            << "https://chat.example.com:8443/a" << main << WebNavigation::openExternally << outside;
        QTest::newRow("own host, plain http")
            << "hosts"
            << "http://chat.example.com/a" << main << WebNavigation::openExternally << outside;
        QTest::newRow("other host, hosts policy")
            << "hosts"
            << "https://other.example.org/" << main << WebNavigation::openExternally << outside;
        QTest::newRow("other host frame, hosts policy")
            << "hosts"
            << "https://widgets.example.org/" << !main << WebNavigation::allow << outside;
        QTest::newRow("file, hosts policy") << "hosts"
                                            << "file:///etc/passwd" << main << WebNavigation::block << none;
    }
    void decisions()
    {
        QFETCH(QString, policy);
        QFETCH(QString, target);
        QFETCH(bool, mainFrame);
        QFETCH(WebNavigation, navigation);
        QFETCH(WebNewWindow, newWindow);
        WebViewPolicy p;
        p.newWindow = WebNewWindow::openHere;
        if (policy == QLatin1String("hosts")) // the customer chat's kind: its own host in the view, others outside
            p.home = WebViewPolicy::originOf(QUrl(QStringLiteral("https://chat.example.com/chat/embed/")));
        const QUrl u(target);
        QCOMPARE(p.decideNavigation(u, mainFrame), navigation);
        QCOMPARE(p.decideNewWindow(u), newWindow);
        // Without a say of the caller, new windows go nowhere.
        QCOMPARE(WebViewPolicy{}.decideNewWindow(u), WebNewWindow::ignore);
    }

    // The page runs in the helper, started for the first view: the web
    // engine is never mapped into this process, and the helper ends when the
    // last view goes. (Runs before any other test makes a view.)
    void pageRunsInTheHelper()
    {
        QCOMPARE(WebView::helperProcessId(), 0);
        QPointer<WebView> view = openView({}, QStringLiteral("/"));
        QVERIFY(view);
        const qint64 helper = WebView::helperProcessId();
        QVERIFY(helper > 0);
        QVERIFY(helper != QCoreApplication::applicationPid());
        QVERIFY(engineMapped(QString::number(helper)));
        QVERIFY(!engineMapped());
        QCOMPARE(titleOf(view), QStringLiteral("start"));
        QCOMPARE(view->url(), url(QStringLiteral("/")));

        // A second view shares the helper; the helper stays while one is open.
        QPointer<WebView> second = openView({}, QStringLiteral("/next"));
        QVERIFY(second);
        QCOMPARE(WebView::helperProcessId(), helper);
        delete view;
        QCOMPARE(titleOf(second), QStringLiteral("next"));
        delete second;
        QCOMPARE(WebView::helperProcessId(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(helper), kWaitMs);
        QVERIFY(!engineMapped());
    }

    // The page as the helper shows it can be asked for; the view then paints
    // it in its place, so a grab of the client's window shows the page.
    void pictureOfThePage()
    {
        QPointer<WebView> view = openView({}, QStringLiteral("/red"));
        QVERIFY(view);
        const auto centreIsRed = [&view] {
            return view->grab().toImage().pixelColor(view->width() / 2, view->height() / 2) == QColor(Qt::red);
        };
        QVERIFY(!centreIsRed());
        QSignalSpy arrived(view.data(), &WebView::pictureArrived);
        // A page just loaded may not be painted yet: ask again until it is.
        QElapsedTimer clock;
        clock.start();
        while (!centreIsRed() && clock.elapsed() < kWaitMs) {
            view->requestPicture();
            arrived.wait(1000);
        }
        QVERIFY(centreIsRed());
        delete view;
    }

    // A helper that cannot start, or that ends before it is ready, fails the
    // load; a missing helper program gives no view at all.
    void helperCannotStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("viewMade");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/orvex_web") << false;
        QTest::newRow("ends at once") << QStringLiteral("/bin/false") << true;
    }
    void helperCannotStart()
    {
        QFETCH(QString, program);
        QFETCH(bool, viewMade);
        WebView::setHelperProgram(program);
        const auto restore = qScopeGuard([] { WebView::setHelperProgram({}); });
        QString why;
        QPointer<WebView> view = WebView::create({}, &m_window, &why);
        QCOMPARE(bool(view), viewMade);
        if (!view) {
            QVERIFY(!why.isEmpty());
            return;
        }
        QSignalSpy failed(view.data(), &WebView::loadFailed);
        view->load(url(QStringLiteral("/")));
        QVERIFY(failed.wait(kWaitMs));
        QCOMPARE(failed.first().at(0).toUrl(), url(QStringLiteral("/")));
        QVERIFY(!view->isLoading());
        QCOMPARE(WebView::helperProcessId(), 0);
        delete view;
    }

    // A helper that dies under an open page fails the page; loading again
    // starts a new helper that shows it.
    void helperDiesUnderAPage()
    {
        QPointer<WebView> view = openView({}, QStringLiteral("/"));
        QVERIFY(view);
        const qint64 helper = WebView::helperProcessId();
        QVERIFY(helper > 0);
        QSignalSpy failed(view.data(), &WebView::loadFailed);
        ::kill(pid_t(helper), SIGKILL);
        QVERIFY(failed.wait(kWaitMs));
        QSignalSpy finished(view.data(), &WebView::loadFinished);
        view->retry();
        QVERIFY(finished.wait(kWaitMs));
        QVERIFY(WebView::helperProcessId() != helper);
        QCOMPARE(titleOf(view), QStringLiteral("start"));
        delete view;
    }

    // Navigations of the page to other schemes are refused and the page stays;
    // web navigations load and are reported.
    void pageNavigations()
    {
        QPointer<WebView> view = openView({}, QStringLiteral("/"));
        QVERIFY(view);
        // Other schemes go nowhere: neither into the view nor to the system.
        QSignalSpy refused(view.data(), &WebView::navigationRefused);
        view->runJavaScript(QStringLiteral("location.href = 'alipays://platformapi/startapp?appId=1';"));
        view->runJavaScript(QStringLiteral("location.href = 'file:///etc/passwd';"));
        QCOMPARE(titleOf(view), QStringLiteral("start"));
        QCOMPARE(view->url(), url(QStringLiteral("/")));

        QSignalSpy finished(view.data(), &WebView::loadFinished);
        view->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.first().at(0).toUrl(), url(QStringLiteral("/next")));
        QCOMPARE(titleOf(view), QStringLiteral("next"));
        QVERIFY(m_catcher.urls.isEmpty());
        delete view;

        // Loading a refused URL directly is a failed load at once; the page stays.
        QPointer<WebView> other = openView({}, QStringLiteral("/"));
        QSignalSpy failed(other.data(), &WebView::loadFailed);
        other->load(QUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(titleOf(other), QStringLiteral("start"));
        delete other;
    }

    // A link to an app the user clicks is refused by the view and not handed
    // to the system either.
    void appLinksAreNotOpened()
    {
        QPointer<WebView> view = openView({}, QStringLiteral("/applink"));
        QVERIFY(view);
        QSignalSpy refused(view.data(), &WebView::navigationRefused);
        // A page just loaded may not take input yet (a busy machine): click
        // again until the link reacts.
        QElapsedTimer clock;
        clock.start();
        while (refused.isEmpty() && clock.elapsed() < kWaitMs) {
            view->click(QPoint(60, 60));
            refused.wait(500);
        }
        QVERIFY(!refused.isEmpty());
        QCOMPARE(refused.first().at(0).toUrl().scheme(), QStringLiteral("alipays"));
        QCOMPARE(titleOf(view), QStringLiteral("applink"));
        QVERIFY(m_catcher.urls.isEmpty());
        delete view;
    }

    // A new window opens in the view, goes to the system browser, or nowhere,
    // as the policy says; a non-web one goes nowhere whatever it says.
    void newWindows()
    {
        WebViewPolicy here;
        here.newWindow = WebNewWindow::openHere;
        QPointer<WebView> view = openView(here, QStringLiteral("/"));
        QVERIFY(view);
        QSignalSpy finished(view.data(), &WebView::loadFinished);
        view->runJavaScript(QStringLiteral("window.open('/next', '_blank');"));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(titleOf(view), QStringLiteral("next"));
        QSignalSpy refused(view.data(), &WebView::navigationRefused);
        view->runJavaScript(QStringLiteral("window.open('alipays://platformapi/startapp', '_blank');"));
        QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), kWaitMs);
        QCOMPARE(titleOf(view), QStringLiteral("next"));
        delete view;

        WebViewPolicy outside;
        outside.newWindow = WebNewWindow::openExternally;
        view = openView(outside, QStringLiteral("/"));
        QVERIFY(view);
        QSignalSpy opened(view.data(), &WebView::openedExternally);
        view->runJavaScript(QStringLiteral("window.open('https://help.example.org/faq', '_blank');"));
        QTRY_COMPARE_WITH_TIMEOUT(m_catcher.urls.size(), 1, kWaitMs);
        QCOMPARE(m_catcher.urls.first(), QUrl(QStringLiteral("https://help.example.org/faq")));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(titleOf(view), QStringLiteral("start"));
        delete view;
    }

    // A navigation the policy sends outside leaves the page where it was.
    void navigationsSentOutside()
    {
        WebViewPolicy policy;
        policy.home = WebViewPolicy::originOf(url(QStringLiteral("/")));
        QPointer<WebView> view = openView(policy, QStringLiteral("/"));
        QVERIFY(view);
        view->runJavaScript(QStringLiteral("location.href = 'https://elsewhere.example.org/page';"));
        QTRY_COMPARE_WITH_TIMEOUT(m_catcher.urls.size(), 1, kWaitMs);
        QCOMPARE(m_catcher.urls.first().host(), QStringLiteral("elsewhere.example.org"));
        QCOMPARE(titleOf(view), QStringLiteral("start"));
        delete view;
    }

    // Pages asking for device permissions are refused without a question.
    void permissionsAreDenied()
    {
        QPointer<WebView> view = openView({}, QStringLiteral("/ask"));
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(view), QStringLiteral("notifications denied"), kWaitMs);
        delete view;
        view = openView({}, QStringLiteral("/where"));
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(view), QStringLiteral("location error 1"), kWaitMs); // PERMISSION_DENIED
        delete view;
    }

    // A page whose certificate the engine does not trust is not shown; a
    // server that is not there fails the load too; neither spins forever.
    void failedLoadsAreReported()
    {
        HttpsTestServer tls; // signed by the tests' own CA, which the engine does not know
        tls.route(QStringLiteral("/"), [](const TestHttpRequest &) { return page("<title>secret</title>"); });
        QVERIFY(tls.listen());
        QString why;
        QPointer<WebView> view = WebView::create({}, &m_window, &why);
        QVERIFY2(view, qPrintable(why));
        QSignalSpy failed(view.data(), &WebView::loadFailed);
        QSignalSpy finished(view.data(), &WebView::loadFinished);
        view->load(tls.url(QStringLiteral("/")));
        QVERIFY(failed.wait(kWaitMs));
        QVERIFY(!view->isLoading());
        QCOMPARE(tls.requestCount(), 0);

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        view->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, kWaitMs);
        QVERIFY(finished.isEmpty());

        // A retry loads the last page asked for.
        view->load(url(QStringLiteral("/")));
        QVERIFY(finished.wait(kWaitMs));
        view->retry();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
        QCOMPARE(titleOf(view), QStringLiteral("start"));
        delete view;
    }

    // Each view starts with nothing: a cookie one view was given is unknown to the next.
    void nothingIsKeptBetweenViews()
    {
        QPointer<WebView> first = openView({}, QStringLiteral("/cookie"));
        QVERIFY(first);
        QSignalSpy finished(first.data(), &WebView::loadFinished);
        first->load(url(QStringLiteral("/next")));
        QVERIFY(finished.wait(kWaitMs));
        QVERIFY(m_server.lastRequest().header("Cookie").contains("session=abc123"));
        delete first;

        QPointer<WebView> second = openView({}, QStringLiteral("/next"));
        QVERIFY(second);
        QVERIFY(m_server.lastRequest().header("Cookie").isEmpty());
        delete second;
    }
};

QTEST_MAIN(TestWebView)
#include "tst_web_view.moc"
