// The embedded web view: the rules it keeps whatever the caller's policy
// (web schemes only, permissions denied, certificate errors refused, nothing
// kept between views), the policy hooks for navigations and new windows, the
// reports of main-frame loads, and the engine staying unloaded until the
// first view is made. Pages come from a plain HTTP server on loopback.

#include "platform/gui/web_view/web_view.h"
#include "support/https_test_server.h"

#include <QDesktopServices>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

// The engine needs the application prepared before it exists.
const bool prepared = (WebView::prepareApplication(), true);

constexpr int kWaitMs = 30000;

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return WebView::engineLoaded();
    return maps.readAll().contains("libQt6WebEngineCore");
}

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
        QVERIFY(prepared);
        QVERIFY(m_server.listen());
        m_server.route(QStringLiteral("/"), [](const TestHttpRequest &) {
            return page("<title>start</title><a id=\"next\" href=\"/next\">next</a>");
        });
        m_server.route(QStringLiteral("/applink"), [](const TestHttpRequest &) {
            return page("<title>applink</title><a id=\"app\" href=\"alipays://platformapi/startapp?appId=1\""
                        " style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\">open the app</a>");
        });
        m_server.route(QStringLiteral("/next"), [](const TestHttpRequest &) { return page("<title>next</title>"); });
        m_server.route(QStringLiteral("/ask"), [](const TestHttpRequest &) {
            return page("<title>asking</title><script>"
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
        const bool main = true;
        QTest::newRow("https page") << "open" << "https://pay.example.com/order/1" << main << WebNavigation::allow;
        QTest::newRow("http page") << "open" << "http://127.0.0.1:8080/pay" << main << WebNavigation::allow;
        QTest::newRow("upper-case scheme") << "open" << "HTTPS://pay.example.com/" << main << WebNavigation::allow;
        QTest::newRow("file") << "open" << "file:///etc/passwd" << main << WebNavigation::block;
        QTest::newRow("javascript") << "open" << "javascript:alert(1)" << main << WebNavigation::block;
        QTest::newRow("data") << "open" << "data:text/html,<b>x</b>" << main << WebNavigation::block;
        QTest::newRow("app link") << "open" << "alipays://platformapi/startapp?appId=1" << main << WebNavigation::block;
        QTest::newRow("http without host") << "open" << "http:///pay" << main << WebNavigation::block;
        QTest::newRow("blank page") << "open" << "about:blank" << main << WebNavigation::block;
        QTest::newRow("blank frame") << "open" << "about:blank" << !main << WebNavigation::allow;
        QTest::newRow("srcdoc frame") << "open" << "about:srcdoc" << !main << WebNavigation::allow;
        QTest::newRow("file frame") << "open" << "file:///etc/passwd" << !main << WebNavigation::block;
        QTest::newRow("own host, hosts policy") << "hosts" << "https://chat.example.com/a" << main << WebNavigation::allow;
        QTest::newRow("other host, hosts policy") << "hosts" << "https://other.example.org/" << main
                                                  << WebNavigation::openExternally;
        QTest::newRow("other host frame, hosts policy") << "hosts" << "https://widgets.example.org/" << !main
                                                        << WebNavigation::allow;
        QTest::newRow("file, hosts policy") << "hosts" << "file:///etc/passwd" << main << WebNavigation::block;
    }
    void decisions()
    {
        QFETCH(QString, policy);
        QFETCH(QString, target);
        QFETCH(bool, mainFrame);
        QFETCH(WebNavigation, navigation);
        WebViewPolicy p;
        if (policy == QLatin1String("hosts")) {
            // The customer chat's kind: its own host in the view, others outside.
            p.navigation = [](const QUrl &u, bool main) {
                return !main || u.host() == QLatin1String("chat.example.com") ? WebNavigation::allow
                                                                              : WebNavigation::openExternally;
            };
        }
        const QUrl u(target);
        QCOMPARE(WebView::decideNavigation(p, u, mainFrame), navigation);
        // New windows: refused schemes never reach the policy.
        p.newWindow = [](const QUrl &) { return WebNewWindow::openHere; };
        QCOMPARE(WebView::decideNewWindow(p, u),
                 WebView::isWebUrl(u) ? WebNewWindow::openHere : WebNewWindow::ignore);
        QCOMPARE(WebView::decideNewWindow(WebViewPolicy{}, u), WebNewWindow::ignore);
    }

    // The engine is not in the process until a view is made, then it is.
    // (Runs before any other test makes a view.)
    void engineLoadsOnFirstView()
    {
        QVERIFY(!WebView::engineLoaded());
        QVERIFY(!engineMapped());
        QPointer<WebView> view = openView({}, QStringLiteral("/"));
        QVERIFY(view);
        QVERIFY(WebView::engineLoaded());
        QVERIFY(engineMapped());
        QCOMPARE(titleOf(view), QStringLiteral("start"));
        QCOMPARE(view->url(), url(QStringLiteral("/")));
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
        QWidget *surface = view.data();
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->isVisible() && w->width() > 100 && w->height() > 100)
                surface = w;
        // A page just loaded may not take input yet (a busy machine): click
        // again until the link reacts.
        QElapsedTimer clock;
        clock.start();
        while (refused.isEmpty() && clock.elapsed() < kWaitMs) {
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(60, 60));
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
        here.newWindow = [](const QUrl &) { return WebNewWindow::openHere; };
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
        outside.newWindow = [](const QUrl &) { return WebNewWindow::openExternally; };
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
        const QString ownHost = url(QStringLiteral("/")).host();
        policy.navigation = [ownHost](const QUrl &u, bool) {
            return u.host() == ownHost ? WebNavigation::allow : WebNavigation::openExternally;
        };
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
