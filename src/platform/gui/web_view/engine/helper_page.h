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
class QWindow;
class _GuardedPage;

// One page of the helper: a QtWebEngine view in an off-the-record profile of
// its own, shown where the client says (inside the client's window, or as a
// frameless window over that place). Permission requests, certificate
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
    // `rect` in global logical pixels; `window` the client's native window
    // for the page (0: none, the page shows as a window of its own over `rect`).
    void place(const QRect &rect, bool visible, quintptr window);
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

private:
    friend class _GuardedPage;
    bool acceptNavigation(const QUrl &url, bool mainFrame);
    void newWindow(const QUrl &url);

    WebViewPolicy m_policy;
    QWebEngineView *m_view = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    _GuardedPage *m_page = nullptr;
    QPointer<QWindow> m_host; // the client's window, when the page is shown inside it
    quintptr m_hostId = 0;
};
