/*
 * Runs one web page in its own in-memory QtWebEngine profile and reports what it does through Qt
 * signals. _GuardedPage hands every navigation to HelperPage::acceptNavigation, which asks the
 * WebViewPolicy and emits refused or outside when the answer is no; new-window requests take the
 * same route through newWindow, and load() screens URLs before the engine sees them. Engine events
 * (loading state, URL changes, the renderer ending) become started, loaded, stopped, failed and
 * moved. The view is either handed out as a native window for the client to take in, after which
 * place() does nothing and windowChanged reports new handles, or kept as a frameless window that
 * place() moves and shows.
 */
#include "platform/gui/web_view/engine/helper_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

// The engine asks this page before each navigation, including navigations of inner frames; the
// answer comes entirely from the owning HelperPage.
class _GuardedPage : public QWebEnginePage {
public:
    // No Qt parent, so the page is not deleted along with the view; ~HelperPage deletes it
    // explicitly and before anything else.
    _GuardedPage(QWebEngineProfile *profile, HelperPage *owner) : QWebEnginePage(profile, nullptr), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Returning false cancels the navigation in the engine, which then reports the load as
        // aborted; loadingChanged below turns that into stopped.
        return m_owner->acceptNavigation(url, isMainFrame);
    }
    // New windows are reported through newWindowRequested; none is made here.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    // Not owned. It stays valid because HelperPage deletes this page first in its destructor.
    HelperPage *m_owner;
};

namespace {

// Only these platforms show a window inside another process's window.
bool canEmbed()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("windows");
}

} // namespace

HelperPage::HelperPage(WebViewPolicy policy, QObject *parent) : QObject(parent), m_policy(std::move(policy))
{
    m_view = new QWebEngineView;
    // Frameless tool window that is not activated when shown, so appearing over the client's area
    // does not take focus from the client.
    m_view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool);
    m_view->setAttribute(Qt::WA_ShowWithoutActivating);
    // No storage name: off the record, nothing written to disk.
    m_profile = new QWebEngineProfile(m_view);
    // The HTTP cache lives in memory and cookies are never persisted; together with the unnamed
    // profile, the page leaves nothing behind on disk.
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    // Every download is cancelled as soon as it is offered. The view is the context object, so the
    // connection ends with the view.
    QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_view,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });

    m_page = new _GuardedPage(m_profile, this);
    QWebEngineSettings *s = m_page->settings();
    // Each of these settings is switched off: file and remote access from local content, clipboard
    // and paste from scripts, plugins, full screen, screen capture, insecure content, geolocation
    // on insecure origins and the PDF viewer.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);

    QWebEnginePage *page = m_page;
    // Every feature request (camera, location and the like) is answered as denied straight away,
    // so the engine never prompts.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::certificateError, page,
            [](QWebEngineCertificateError error) { error.rejectCertificate(); });
    connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::fullScreenRequested, page,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    // Because createWindow returns nullptr, the request is only reported; newWindow lets the
    // policy decide between loading here, sending it outside, or refusing it.
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { newWindow(request.requestedUrl()); });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus: Q_EMIT started(info.url()); break;
        case QWebEngineLoadingInfo::LoadSucceededStatus: Q_EMIT loaded(info.url()); break;
        // The abort case the comment names is reported as stopped rather than failed. A navigation
        // the policy refuses therefore yields refused and then stopped, never failed.
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // ERR_ABORTED: replaced by another navigation or refused by the policy.
            if (info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == -3)
                Q_EMIT stopped(info.url());
            else
                Q_EMIT failed(info.url(), QStringLiteral("%1 (%2)").arg(info.errorString()).arg(info.errorCode()));
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus: Q_EMIT stopped(info.url()); break;
        }
    });
    // Only abnormal ends (a crash or a kill) are reported, as a failure of the page's current URL;
    // a normal end is silent.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    Q_EMIT failed(m_page->url(), QStringLiteral("the page's process ended"));
            });
    // Fires for every URL change of the main frame, including ones that start no load.
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) { Q_EMIT moved(url); });
    m_view->setPage(m_page);
}

HelperPage::~HelperPage()
{
    // The page must go before its profile; the view takes the profile with it.
    delete m_page;
    // The profile is a child of the view, so it goes here, after the page that uses it.
    delete m_view;
}

void HelperPage::load(const QUrl &url)
{
    // URLs that WebViewPolicy::isWebUrl rejects never reach the engine. The client receives both
    // refused and failed, so the load it asked for still gets an ending.
    if (!WebViewPolicy::isWebUrl(url)) {
        Q_EMIT refused(url);
        Q_EMIT failed(url, QStringLiteral("only http and https pages are shown"));
        return;
    }
    m_page->load(url);
}

// The engine then reports the load as stopped or aborted, and the handler above emits stopped.
void HelperPage::stop() { m_page->triggerAction(QWebEnginePage::Stop); }

void HelperPage::runJavaScript(const QString &script, std::function<void(const QVariant &)> done)
{
    // The result arrives later from the renderer. If this HelperPage is gone by then, or no
    // callback was given, the result is dropped.
    QPointer<HelperPage> self(this);
    m_page->runJavaScript(script, [self, done = std::move(done)](const QVariant &result) {
        if (self && done)
            done(result);
    });
}

// Returns 0 on platforms where canEmbed is false; the caller then uses place() instead. On success
// the page counts as embedded from then on, so place() ignores later calls.
quintptr HelperPage::embeddableWindow()
{
    if (!canEmbed())
        return 0;
    // The client takes this window into its own; until then it waits unseen.
    m_embedded = true;
    // The filter catches WinIdChange, so a native window the engine makes anew is announced
    // through windowChanged.
    m_view->installEventFilter(this);
    // Shown at 1×1 so the native window exists and covers next to nothing until the client takes
    // it in.
    m_view->resize(1, 1);
    m_view->show();
    return quintptr(m_view->winId());
}

bool HelperPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only a nonzero new handle is announced. The filter lets every event through unchanged.
    if (watched == m_view && event->type() == QEvent::WinIdChange && m_view->internalWinId())
        Q_EMIT windowChanged(quintptr(m_view->internalWinId()));
    return QObject::eventFilter(watched, event);
}

void HelperPage::place(const QRect &rect, bool visible)
{
    // An embedded page is placed, sized and shown by the client's window.
    if (m_embedded)
        return;
    m_view->setGeometry(rect);
    // An empty rectangle hides the window whatever `visible` says: a rect of width 0 with visible
    // true leaves it hidden.
    m_view->setVisible(visible && !rect.isEmpty());
}

void HelperPage::click(const QPoint &at)
{
    // The engine takes input on the widget it renders into.
    QWidget *target = m_view->focusProxy() ? m_view->focusProxy() : m_view;
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    // The press carries LeftButton as its held button and the release carries NoButton, as a real
    // click would. Both events are delivered synchronously, in that order.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

QByteArray HelperPage::picture() const
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Renders the view's current contents into a pixmap and encodes it as PNG into the in-memory
    // buffer behind `png`.
    m_view->grab().save(&buffer, "PNG");
    return png;
}

bool HelperPage::acceptNavigation(const QUrl &url, bool mainFrame)
{
    // allow lets the engine proceed; openExternally hands the URL to the client through outside
    // and cancels here; block cancels and reports refused.
    switch (m_policy.decideNavigation(url, mainFrame)) {
    case WebNavigation::allow: return true;
    case WebNavigation::openExternally: Q_EMIT outside(url); return false;
    case WebNavigation::block: break;
    }
    Q_EMIT refused(url);
    return false;
}

void HelperPage::newWindow(const QUrl &url)
{
    switch (m_policy.decideNewWindow(url)) {
    // openHere goes through load(), so the URL passes the same isWebUrl check as a client load.
    case WebNewWindow::openHere: load(url); return;
    case WebNewWindow::openExternally: Q_EMIT outside(url); return;
    case WebNewWindow::ignore: break;
    }
    // Reached only for ignore: the request is dropped and the client told.
    Q_EMIT refused(url);
}
