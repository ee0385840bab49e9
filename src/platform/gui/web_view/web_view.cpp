#include "platform/gui/web_view/web_view.h"

#include "platform/gui/desktop/url_opener.h"
#include "platform/gui/web_view/web_engine_interface.h"
#include "platform/logging/log_categories.h"

#include <QCoreApplication>
#include <QPluginLoader>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr const char *kModuleName = "orvex_web_engine";

struct EngineModuleState {
    bool tried = false;
    WebEngineModule *module = nullptr;
    QString error;
};

EngineModuleState &engineState()
{
    static EngineModuleState state;
    return state;
}

// Loads the engine module once, from the application's own folder only.
WebEngineModule *engineModule(QString *error)
{
    EngineModuleState &s = engineState();
    if (!s.tried) {
        s.tried = true;
        // Never unloaded: the engine keeps threads and a helper process.
        auto *loader = new QPluginLoader(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                         + QLatin1String(kModuleName));
        loader->setLoadHints(QLibrary::PreventUnloadHint);
        QObject *instance = loader->instance();
        s.module = qobject_cast<WebEngineModule *>(instance);
        if (!s.module)
            s.error = QStringLiteral("web engine module not loaded: %1").arg(loader->errorString());
        else
            qCDebug(lcWebView).noquote() << "[web_view] engine loaded from" << loader->fileName();
    }
    if (!s.module && error)
        *error = s.error;
    return s.module;
}

bool isFrameBlank(const QUrl &url)
{
    return url.scheme() == QLatin1String("about")
        && (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
}

} // namespace

void WebView::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool WebView::engineLoaded()
{
    return engineState().module != nullptr;
}

bool WebView::isWebUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

WebNavigation WebView::decideNavigation(const WebViewPolicy &policy, const QUrl &url, bool mainFrame)
{
    if (!isWebUrl(url))
        return !mainFrame && isFrameBlank(url) ? WebNavigation::allow : WebNavigation::block;
    return policy.navigation ? policy.navigation(url, mainFrame) : WebNavigation::allow;
}

WebNewWindow WebView::decideNewWindow(const WebViewPolicy &policy, const QUrl &url)
{
    if (!isWebUrl(url))
        return WebNewWindow::ignore;
    return policy.newWindow ? policy.newWindow(url) : WebNewWindow::ignore;
}

WebView *WebView::create(WebViewPolicy policy, QWidget *parent, QString *error)
{
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        // The engine aborts the process when it starts without them.
        const QString why = QStringLiteral("the application was not prepared for the web engine");
        qCDebug(lcWebView).noquote() << "[web_view]" << why;
        if (error)
            *error = why;
        return nullptr;
    }
    QString why;
    WebEngineModule *module = engineModule(&why);
    if (!module) {
        qCDebug(lcWebView).noquote() << "[web_view]" << why;
        if (error)
            *error = why;
        return nullptr;
    }
    auto *view = new WebView(std::move(policy), parent);
    QPointer<WebView> self(view);
    WebEngineHooks hooks;
    hooks.acceptNavigation = [self](const QUrl &url, bool mainFrame) {
        return self && self->onNavigation(url, mainFrame);
    };
    hooks.newWindow = [self](const QUrl &url) {
        if (self)
            self->onNewWindow(url);
    };
    hooks.loadStarted = [self](const QUrl &url) {
        if (!self)
            return;
        self->m_loading = true;
        Q_EMIT self->loadStarted(url);
    };
    hooks.loadEnded = [self](const QUrl &url, WebLoadOutcome outcome, const QString &reason) {
        if (!self)
            return;
        self->m_loading = false;
        switch (outcome) {
        case WebLoadOutcome::finished:
            Q_EMIT self->loadFinished(url);
            break;
        case WebLoadOutcome::failed:
            qCDebug(lcWebView).noquote() << "[web_view] page failed to load:" << reason;
            Q_EMIT self->loadFailed(url, reason);
            break;
        case WebLoadOutcome::aborted:
            Q_EMIT self->loadStopped(url);
            break;
        }
    };
    hooks.urlChanged = [self](const QUrl &url) {
        if (self)
            Q_EMIT self->urlChanged(url);
    };
    view->m_engine.reset(module->createView(view, std::move(hooks)));
    if (!view->m_engine) {
        delete view;
        const QString failed = QStringLiteral("the web engine could not make a view");
        qCDebug(lcWebView).noquote() << "[web_view]" << failed;
        if (error)
            *error = failed;
        return nullptr;
    }
    view->layout()->addWidget(view->m_engine->widget());
    return view;
}

WebView::WebView(WebViewPolicy policy, QWidget *parent) : QWidget(parent), m_policy(std::move(policy))
{
    setObjectName(QStringLiteral("webView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebView::~WebView()
{
    // The engine's page goes before its profile and widget (inside the engine).
    m_engine.reset();
}

void WebView::load(const QUrl &url)
{
    m_requested = url;
    if (!isWebUrl(url)) {
        qCDebug(lcWebView).noquote() << "[web_view] refused to load a URL with scheme" << url.scheme();
        Q_EMIT navigationRefused(url);
        Q_EMIT loadFailed(url, QStringLiteral("only http and https pages are shown"));
        return;
    }
    m_engine->load(url);
}

void WebView::retry()
{
    load(m_requested);
}

void WebView::stop()
{
    m_engine->stop();
}

QUrl WebView::url() const
{
    return m_engine->url();
}

void WebView::runJavaScript(const QString &script, std::function<void(const QVariant &)> done)
{
    QPointer<WebView> self(this);
    m_engine->runJavaScript(script, [self, done = std::move(done)](const QVariant &result) {
        if (self && done)
            done(result);
    });
}

bool WebView::onNavigation(const QUrl &url, bool mainFrame)
{
    switch (decideNavigation(m_policy, url, mainFrame)) {
    case WebNavigation::allow:
        return true;
    case WebNavigation::openExternally:
        openExternally(url);
        return false;
    case WebNavigation::block:
        break;
    }
    qCDebug(lcWebView).noquote() << "[web_view] navigation refused, scheme" << url.scheme();
    Q_EMIT navigationRefused(url);
    return false;
}

void WebView::onNewWindow(const QUrl &url)
{
    switch (decideNewWindow(m_policy, url)) {
    case WebNewWindow::openHere:
        load(url);
        return;
    case WebNewWindow::openExternally:
        openExternally(url);
        return;
    case WebNewWindow::ignore:
        break;
    }
    Q_EMIT navigationRefused(url);
}

void WebView::openExternally(const QUrl &url)
{
    // Only web links leave the view; UrlOpener checks again.
    if (!isWebUrl(url) || !UrlOpener::open(url)) {
        Q_EMIT navigationRefused(url);
        return;
    }
    Q_EMIT openedExternally(url);
}
