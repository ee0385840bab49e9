#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class WebEngineView;

// What a page may do: the payment sheet keeps everything in its own view,
// the customer chat sends other hosts to the system browser.
enum class WebNavigation {
    allow,          // the view loads it
    block,          // nothing happens
    openExternally, // the system browser gets it (http and https only), the view stays
};
enum class WebNewWindow {
    openHere,       // the view loads it in place of the current page
    openExternally, // the system browser gets it (http and https only)
    ignore,
};

struct WebViewPolicy {
    // Asked for every http or https navigation, of the page itself
    // (mainFrame) or of a frame inside it. Unset: allow.
    std::function<WebNavigation(const QUrl &url, bool mainFrame)> navigation;
    // Asked for every window the page opens (window.open, links with a
    // target), once its URL is known to be http or https. Unset: ignore.
    std::function<WebNewWindow(const QUrl &url)> newWindow;
};

// An embedded web page (QtWebEngine) for the panel's payment pages and the
// customer-chat page.
//
// The engine is heavy (tens of megabytes and a helper process), so it lives
// in a module of its own beside the executable ("orvex_web_engine") that is
// loaded the first time a view is created, never at start-up. It stays loaded
// for the rest of the run (the engine cannot be unloaded).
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
//   can show a failed view instead of an endless spinner.
//
//     QString why;
//     WebView *view = WebView::create({.newWindow = [](const QUrl &) { return WebNewWindow::openHere; }}, this, &why);
//     if (!view) { showFailed(why); return; }
//     connect(view, &WebView::loadFailed, this, [](const QUrl &, const QString &reason) { ... });
//     view->load(url);
//
// The application must call prepareApplication() before it constructs its
// QApplication (the engine needs shared OpenGL contexts); without it, create()
// fails instead of crashing. Creating the first view takes a second or so.
class WebView : public QWidget {
    Q_OBJECT
public:
    // Before the QApplication exists.
    static void prepareApplication();
    // A new view, child of `parent`; nullptr when the engine is unavailable
    // (module missing or broken, application not prepared), with the reason
    // in `error` (English, for the debug console).
    static WebView *create(WebViewPolicy policy, QWidget *parent = nullptr, QString *error = nullptr);
    // Whether this process has loaded the engine module.
    static bool engineLoaded();
    // What the facility refuses whatever the policy: anything but http and
    // https with a host.
    static bool isWebUrl(const QUrl &url);

    ~WebView() override;

    // Loads `url` in the main frame; a URL that is not http or https is not
    // loaded and reported through loadFailed.
    void load(const QUrl &url);
    // Loads the last URL given to load() again (a retry after a failure).
    void retry();
    void stop();
    // The page's current URL.
    QUrl url() const;
    bool isLoading() const { return m_loading; }
    // Runs `script` in the page; `done` gets the result, unless this view is
    // gone first.
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done = {});

    // The decision for one navigation under `policy` (what the engine's hook
    // applies), and for one new window.
    static WebNavigation decideNavigation(const WebViewPolicy &policy, const QUrl &url, bool mainFrame);
    static WebNewWindow decideNewWindow(const WebViewPolicy &policy, const QUrl &url);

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

private:
    WebView(WebViewPolicy policy, QWidget *parent);
    bool onNavigation(const QUrl &url, bool mainFrame);
    void onNewWindow(const QUrl &url);
    void openExternally(const QUrl &url);

    WebViewPolicy m_policy;
    std::unique_ptr<WebEngineView> m_engine;
    QUrl m_requested;
    bool m_loading = false;
};
