#pragma once

#include "platform/web_helper/web_page_policy.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWebEngineProfile;
class QWebEngineView;
class _GuardedPage;

// One page of the helper: a QtWebEngine view in an off-the-record profile of
// its own, shown where the client says (taken into the client's window, or
// as a frameless window over that place). Permission requests, certificate
// errors, downloads, full-screen and protocol-handler requests are refused
// without asking; navigations and new windows are decided by the page's
// policy, so a refused scheme never reaches the engine.
class HelperPage : public QObject {
    Q_OBJECT
public:
    HelperPage(WebViewPolicy policy, QObject *parent = nullptr);
    ~HelperPage() override;

    void load(const QUrl &url);
    void stop();
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done);
    // Where the platform lets the client show another process's window in
    // its own (X11, Windows): the native window of the page for the client
    // to take in; 0 elsewhere.
    quintptr embeddableWindow();
    // A page not taken in shows as a frameless window over `rect` (global,
    // logical pixels).
    void place(const QRect &rect, bool visible);
    // A left click at `at` (page coordinates), delivered as the user's.
    void click(const QPoint &at);
    // The page as shown now, as PNG.
    QByteArray picture() const;

Q_SIGNALS:
    void started(const QUrl &url);
    void loaded(const QUrl &url);
    void failed(const QUrl &url, const QString &reason);
    void stopped(const QUrl &url);
    void moved(const QUrl &url);
    void refused(const QUrl &url);
    void outside(const QUrl &url);
    // The page's native window was made anew (the engine's renderer needs
    // another kind of surface): the client takes in the new one.
    void windowChanged(quintptr window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class _GuardedPage;
    bool acceptNavigation(const QUrl &url, bool mainFrame);
    void newWindow(const QUrl &url);

    WebViewPolicy m_policy;
    QWebEngineView *m_view = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    _GuardedPage *m_page = nullptr;
    bool m_embedded = false;
};
