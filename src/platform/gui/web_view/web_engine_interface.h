#pragma once

// The seam between WebView (in the client) and the web engine module, which
// is loaded at run time (see web_view.h). Header-only on purpose: the module
// links Qt and nothing of the client, so this is all the two share.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <QtPlugin>

#include <functional>

// How a main-frame load ended: loaded, failed (network, certificate, the
// page's process), or given up for another navigation or a stop.
enum class WebLoadOutcome { finished, failed, aborted };

// What the engine tells the client, and asks it.
struct WebEngineHooks {
    // Asked before every navigation of the page or of a frame inside it;
    // false stops it.
    std::function<bool(const QUrl &url, bool mainFrame)> acceptNavigation;
    // The page asked for a new window; the engine opens none itself.
    std::function<void(const QUrl &url)> newWindow;
    // The main frame started loading, and how that ended (a failure with the
    // engine's reason).
    std::function<void(const QUrl &url)> loadStarted;
    std::function<void(const QUrl &url, WebLoadOutcome outcome, const QString &reason)> loadEnded;
    std::function<void(const QUrl &url)> urlChanged;
};

// One page in its own off-the-record profile. Permission requests, certificate
// errors, downloads, full-screen and protocol-handler requests are refused by
// the engine itself, without asking.
class WebEngineView {
public:
    virtual ~WebEngineView() = default;
    // The view's widget; it is a child of the parent given at creation and
    // is deleted with this object.
    virtual QWidget *widget() const = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    // Runs `script` in the main frame; `done` gets its result (not called
    // when the view goes away first).
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
};

class WebEngineModule {
public:
    virtual ~WebEngineModule() = default;
    // A view as a child of `parent`; nullptr when the engine cannot make one.
    virtual WebEngineView *createView(QWidget *parent, WebEngineHooks hooks) = 0;
};

#define OrvexWebEngineModule_iid "org.orvex.WebEngineModule/1"
Q_DECLARE_INTERFACE(WebEngineModule, OrvexWebEngineModule_iid)
