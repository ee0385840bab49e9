// The web engine module: QtWebEngine behind the WebEngineModule interface,
// built as a library of its own that the client loads on first use (see
// platform/gui/web_view/web_view.h). It links Qt only.

#include "platform/gui/web_view/web_engine_interface.h"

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

#include <QPointer>

namespace {

// When no acceptNavigation hook is set, every navigation is refused. m_hooks points into the
// owning _EngineView, which deletes this page before its own members go.
class _GuardedPage : public QWebEnginePage {
public:
    _GuardedPage(QWebEngineProfile *profile, QObject *parent, const WebEngineHooks *hooks)
        : QWebEnginePage(profile, parent), m_hooks(hooks)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        return m_hooks->acceptNavigation && m_hooks->acceptNavigation(url, isMainFrame);
    }
    // New windows are reported through newWindowRequested; none is made here.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    const WebEngineHooks *m_hooks;
};

// Implements WebEngineView on one QtWebEngine view. The hooks are copied in, and every engine
// callback checks that its hook is set before calling it, so a caller may leave any hook empty.
class _EngineView : public WebEngineView {
public:
    _EngineView(QWidget *parent, WebEngineHooks hooks) : m_hooks(std::move(hooks))
    {
        // The view becomes a child of the caller's widget, which is what widget() hands back.
        m_view = new QWebEngineView(parent);
        // No storage name: off the record, nothing written to disk.
        m_profile = new QWebEngineProfile(m_view);
        // In-memory cache and no persistent cookies: with the unnamed profile, nothing is stored
        // on disk.
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_profile->setSpellCheckEnabled(false);
        // Downloads are cancelled as soon as they are offered.
        QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_view,
                         [](QWebEngineDownloadRequest *download) { download->cancel(); });

        // Parented to the view, yet deleted explicitly in the destructor before the view, so it
        // never outlives its profile.
        m_page = new _GuardedPage(m_profile, m_view, &m_hooks);
        QWebEngineSettings *s = m_page->settings();
        // All of these engine features are switched off for this page: local file and remote
        // access, clipboard, plugins, full screen, screen capture, insecure content, insecure
        // geolocation and the PDF viewer.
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
        // Each feature permission is denied at once, without a prompt.
        QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                         [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                             page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                         });
        QObject::connect(page, &QWebEnginePage::certificateError, page,
                         [](QWebEngineCertificateError error) { error.rejectCertificate(); });
        QObject::connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
                         [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        QObject::connect(page, &QWebEnginePage::fullScreenRequested, page,
                         [](QWebEngineFullScreenRequest request) { request.reject(); });
        QObject::connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
                         [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        // Since createWindow returns nullptr, the only effect of a new-window request is this hook
        // call.
        QObject::connect(page, &QWebEnginePage::newWindowRequested, page,
                         [this](QWebEngineNewWindowRequest &request) {
                             if (m_hooks.newWindow)
                                 m_hooks.newWindow(request.requestedUrl());
                         });
        // Maps the engine's load states onto the hooks. A start goes to loadStarted; a success
        // becomes finished with an empty reason; a stop becomes aborted with reason "stopped".
        QObject::connect(page, &QWebEnginePage::loadingChanged, page, [this](const QWebEngineLoadingInfo &info) {
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                if (m_hooks.loadStarted)
                    m_hooks.loadStarted(info.url());
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                if (m_hooks.loadEnded)
                    m_hooks.loadEnded(info.url(), WebLoadOutcome::finished, {});
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus: {
                // ERR_ABORTED: replaced by another navigation or refused by the hook.
                const bool aborted = info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain
                    && info.errorCode() == -3;
                if (m_hooks.loadEnded)
                    m_hooks.loadEnded(info.url(), aborted ? WebLoadOutcome::aborted : WebLoadOutcome::failed,
                                      QStringLiteral("%1 (%2)").arg(info.errorString()).arg(info.errorCode()));
                break;
            }
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                if (m_hooks.loadEnded)
                    m_hooks.loadEnded(info.url(), WebLoadOutcome::aborted, QStringLiteral("stopped"));
                break;
            }
        });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             // Only an abnormal renderer end is reported, as a failure of the
                             // page's current URL.
                             if (status != QWebEnginePage::NormalTerminationStatus && m_hooks.loadEnded)
                                 m_hooks.loadEnded(m_page->url(), WebLoadOutcome::failed,
                                                   QStringLiteral("the page's process ended"));
                         });
        QObject::connect(page, &QWebEnginePage::urlChanged, page, [this](const QUrl &url) {
            if (m_hooks.urlChanged)
                m_hooks.urlChanged(url);
        });
        m_view->setPage(m_page);
    }

    // The hooks are destroyed only after this body, so the page's pointer to them stays valid
    // while it is deleted.
    ~_EngineView() override
    {
        // The page must go before its profile; the view takes the profile with it.
        delete m_page;
        delete m_view;
    }

    // Owned by this object: it is deleted in the destructor even though the parent widget also
    // holds it.
    QWidget *widget() const override { return m_view; }
    // No scheme check happens here; the engine's navigation request still passes through the
    // acceptNavigation hook.
    void load(const QUrl &url) override { m_page->load(url); }
    void stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    QUrl url() const override { return m_page->url(); }
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        // If the page is deleted before the result comes back, the guard is null and `done` is
        // never called.
        QPointer<QWebEnginePage> page(m_page);
        m_page->runJavaScript(script, [page, done = std::move(done)](const QVariant &result) {
            if (page && done)
                done(result);
        });
    }

private:
    WebEngineHooks m_hooks;
    QWebEngineView *m_view = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    _GuardedPage *m_page = nullptr;
};

} // namespace

// Plugin entry point, found through the interface id. createView here always builds a new
// _EngineView and never returns nullptr.
class OrvexWebEngineModule : public QObject, public WebEngineModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OrvexWebEngineModule_iid)
    Q_INTERFACES(WebEngineModule)
public:
    WebEngineView *createView(QWidget *parent, WebEngineHooks hooks) override
    {
        return new _EngineView(parent, std::move(hooks));
    }
};

#include "web_engine_module.moc"
