#pragma once

#include "platform/web_helper/web_helper_protocol.h"
#include "platform/web_helper/web_page_policy.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

// An embedded web page for the panel's payment pages and the customer-chat
// page.
//
// The web engine is heavy (tens of megabytes, an OpenGL context, threads and
// processes of its own), so it never runs in the client: the page lives in
// the client's page helper (orvex_web, see web_helper_client.h), started when
// the first view is made and ended when the last one goes. This widget only
// keeps the page's place: it takes the helper's window for the page into
// itself (where the platform lets one process show another's window, X11
// and Windows), or the helper shows the page as a frameless window over it.
//
// Every view, whatever its policy:
// - runs in an off-the-record profile of its own: no cookies, cache, history
//   or storage on disk, nothing shared with another view;
// - denies every permission request of the page (camera, microphone,
//   location, notifications, clipboard, screen capture, file system...)
//   without asking the user, and refuses downloads, full screen and protocol
//   handlers;
// - refuses every certificate error (the load fails);
// - navigates only to http and https URLs (about:blank and about:srcdoc
//   inside frames aside); any other scheme (file:, javascript:, data:,
//   custom app links) is refused before the policy is asked, as are new
//   windows to such URLs;
// - reports the main frame's loads: loadStarted, then loadFinished,
//   loadFailed or loadStopped (given up for another navigation), so a caller
//   can show a failed view instead of an endless spinner. A helper that
//   cannot start or that ends is a failed load too.
//
//     QString why;
//     WebView *view = WebView::create({.newWindow = WebNewWindow::openHere}, this, &why);
//     if (!view) { showFailed(why); return; }
//     connect(view, &WebView::loadFailed, this, [](const QUrl &, const QString &reason) { ... });
//     view->load(url);
class WebView : public QWidget {
    Q_OBJECT
public:
    // A new view, child of `parent`; nullptr when there is no helper program
    // to show it, with the reason in `error` (English, for the debug console).
    static WebView *create(WebViewPolicy policy, QWidget *parent = nullptr, QString *error = nullptr);
    // The page helper's process id while one runs, else 0.
    static qint64 helperProcessId();
    // The helper program used from now on (tests use stand-ins or a missing one);
    // empty: orvex_web beside the executable.
    static void setHelperProgram(const QString &path);
    static bool isWebUrl(const QUrl &url) { return WebViewPolicy::isWebUrl(url); }

    ~WebView() override;

    // Loads `url` in the main frame; a URL that is not http or https is not
    // loaded and reported through loadFailed.
    void load(const QUrl &url);
    // Loads the last URL given to load() again (a retry after a failure).
    void retry();
    void stop();
    // The page's current URL.
    QUrl url() const { return m_url; }
    bool isLoading() const { return m_loading; }
    // Runs `script` in the page; `done` gets the result, unless this view is
    // gone or the helper ended first.
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done = {});
    // A left click at `at` (this widget's coordinates) delivered to the page as
    // the user's own: the page runs in another process, so a test cannot send
    // it input events directly.
    void click(const QPoint &at);
    // Asks for a picture of the page as the helper shows it, which this
    // widget then paints in its place (what grabbing the client's window,
    // a screenshot, shows); pictureArrived when it is in.
    void requestPicture();

    // From the helper connection.
    void onHelperMessage(const WebHelperProtocol::Message &message);
    void helperFailed(const QString &why);

Q_SIGNALS:
    void loadStarted(const QUrl &url);
    void loadFinished(const QUrl &url);
    void loadFailed(const QUrl &url, const QString &reason);
    void loadStopped(const QUrl &url);
    void urlChanged(const QUrl &url);
    // A navigation or new window that was not let into the view (refused
    // scheme, blocked or handed to the system browser).
    void navigationRefused(const QUrl &url);
    void openedExternally(const QUrl &url);
    void pictureArrived();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    WebView(QWidget *parent);
    void openExternally(const QUrl &url);
    void schedulePlace();
    void sendPlace();
    void watchAncestors();
    void embed(quintptr window);

    int m_page = 0;
    QUrl m_requested;
    QUrl m_url;
    bool m_loading = false;
    bool m_placeQueued = false;
    int m_nextRequest = 1;
    QHash<int, std::function<void(const QVariant &)>> m_pending;
    QList<QPointer<QWidget>> m_watched;
    QImage m_picture;
    QPointer<QWidget> m_container; // the helper's window, taken in
};
