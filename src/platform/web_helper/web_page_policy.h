#pragma once

#include <QString>
#include <QUrl>

// What a web page may do: the payment sheet keeps everything in its own view,
// the customer chat keeps its own host and sends other hosts to the system
// browser. The rules are data, so the page helper (another process) applies
// them to every navigation itself.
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
    // The origin ("https://host:port", see originOf) the page's main frame is
    // kept on: main-frame navigations and new windows to any other origin go
    // to the system browser. Empty: any web page may load.
    QString home;
    // What becomes of a window the page opens to a page it may load.
    WebNewWindow newWindow = WebNewWindow::ignore;

    // Whatever the policy, only http and https URLs with a host are loaded
    // (about:blank and about:srcdoc inside frames aside), and new windows to
    // anything else are ignored.
    static bool isWebUrl(const QUrl &url);
    // "http://127.0.0.1:18447" for any URL on that host; empty for a URL
    // that is not a web URL.
    static QString originOf(const QUrl &url);

    bool onHome(const QUrl &url) const;
    WebNavigation decideNavigation(const QUrl &url, bool mainFrame) const;
    WebNewWindow decideNewWindow(const QUrl &url) const;
};
