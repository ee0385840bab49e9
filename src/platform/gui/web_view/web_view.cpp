/*
 * WebView is a widget that stands in for a page the helper process draws: each call (load, stop,
 * script, click, picture) becomes one protocol message to the shared WebHelperClient, tagged with
 * the page number that addPage gave this view, and each message coming back is turned into view
 * state and signals by onHelperMessage. Where the platform allows it, the helper's window is taken
 * into a container in this widget's layout. Otherwise moves, resizes and visibility changes of the
 * view and all its ancestors are folded into a single "place" message per event-loop turn. Script
 * results are matched to their callbacks by request number, and a helper failure drops every
 * waiting callback and reports a failed load.
 */
#include "platform/gui/web_view/web_view.h"

#include "platform/gui/desktop/url_opener.h"
#include "platform/gui/web_view/web_helper_client.h"
#include "platform/logging/log_categories.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace WebHelperProtocol;

namespace {

// Any value outside the three named cases also falls through to "ignore".
QString newWindowName(WebNewWindow w)
{
    switch (w) {
    case WebNewWindow::openHere: return QStringLiteral("here");
    case WebNewWindow::openExternally: return QStringLiteral("outside");
    case WebNewWindow::ignore: break;
    }
    return QStringLiteral("ignore");
}

// Where the helper can show its window inside ours.
bool canEmbed()
{
    // "xcb" is Qt's X11 platform plugin; on any other platform the helper shows its own frameless
    // window, positioned by sendPlace.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("windows");
}

// StrictMode turns malformed text into an invalid QUrl rather than a guessed one, and that QUrl is
// what the signals then carry.
QUrl urlOf(const Message &message) { return QUrl(message.text("url"), QUrl::StrictMode); }

} // namespace

WebView *WebView::create(WebViewPolicy policy, QWidget *parent, QString *error)
{
    // This runs before addPage, so no page entry is registered for a view that is never returned.
    if (WebHelperClient::instance().program().isEmpty()) {
        const QString why = QStringLiteral("the page helper program is missing");
        qCDebug(lcWebView).noquote() << "[web_view]" << why;
        if (error)
            *error = why;
        return nullptr;
    }
    auto *view = new WebView(parent);
    // This number names the view in every later send and in removePage when the view is destroyed.
    view->m_page = WebHelperClient::instance().addPage(
        view, {{QStringLiteral("home"), policy.home}, {QStringLiteral("newWindow"), newWindowName(policy.newWindow)}});
    return view;
}

qint64 WebView::helperProcessId() { return WebHelperClient::instance().processId(); }

void WebView::setHelperProgram(const QString &path) { WebHelperClient::instance().setProgram(path); }

WebView::WebView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("webView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebView::~WebView() { WebHelperClient::instance().removePage(m_page); }

void WebView::load(const QUrl &url)
{
    // A refused URL is kept as well, so retry() repeats exactly that request and it is refused
    // again.
    m_requested = url;
    if (!isWebUrl(url)) {
        qCDebug(lcWebView).noquote() << "[web_view] refused to load a URL with scheme" << url.scheme();
        Q_EMIT navigationRefused(url);
        Q_EMIT loadFailed(url, QStringLiteral("only http and https pages are shown"));
        return;
    }
    WebHelperClient::instance().send(Type::load, m_page, {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    // A helper started again (after one ended) needs the page's place.
    schedulePlace();
}

void WebView::retry() { load(m_requested); }

void WebView::stop() { WebHelperClient::instance().send(Type::stop, m_page); }

void WebView::runJavaScript(const QString &script, std::function<void(const QVariant &)> done)
{
    // Numbers grow per view; a script with no callback still uses one, and its result then finds
    // nothing in m_pending.
    const int request = m_nextRequest++;
    if (done)
        m_pending.insert(request, std::move(done));
    WebHelperClient::instance().send(Type::run, m_page,
                                     {{QStringLiteral("request"), request}, {QStringLiteral("script"), script}});
}

void WebView::click(const QPoint &at)
{
    WebHelperClient::instance().send(Type::click, m_page,
                                     {{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}});
}

void WebView::requestPicture() { WebHelperClient::instance().send(Type::snapshot, m_page); }

void WebView::paintEvent(QPaintEvent *)
{
    // Nothing is drawn until the first picture arrives; after that the picture is stretched to
    // fill the whole widget.
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), m_picture);
}

void WebView::onHelperMessage(const Message &message)
{
    switch (message.type) {
    case Type::started:
        m_loading = true;
        Q_EMIT loadStarted(urlOf(message));
        break;
    case Type::loaded:
        m_loading = false;
        Q_EMIT loadFinished(urlOf(message));
        break;
    case Type::failed:
        m_loading = false;
        qCDebug(lcWebView).noquote() << "[web_view] page failed to load:" << message.text("reason");
        Q_EMIT loadFailed(urlOf(message), message.text("reason"));
        break;
    case Type::stopped:
        m_loading = false;
        Q_EMIT loadStopped(urlOf(message));
        break;
    case Type::moved:
        m_url = urlOf(message);
        Q_EMIT urlChanged(m_url);
        break;
    case Type::refused:
        qCDebug(lcWebView).noquote() << "[web_view] navigation refused, scheme" << urlOf(message).scheme();
        Q_EMIT navigationRefused(urlOf(message));
        break;
    case Type::outside: openExternally(urlOf(message)); break;
    // The window id arrives as text; text that does not parse gives 0, which embed ignores.
    case Type::window: embed(quintptr(message.text("window").toULongLong())); break;
    case Type::picture:
        // A PNG that fails to decode leaves a null image, so paintEvent draws nothing.
        m_picture = QImage::fromData(QByteArray::fromBase64(message.text("png").toLatin1()), "PNG");
        update();
        Q_EMIT pictureArrived();
        break;
    case Type::result: {
        // take() removes the callback, so each one runs at most once; an unknown or repeated
        // request number yields an empty function, which is not called.
        auto done = m_pending.take(int(message.number("request")));
        if (done)
            done(message.fields.value(QLatin1String("value")).toVariant());
        break;
    }
    default: break;
    }
}

void WebView::embed(quintptr window)
{
    if (!canEmbed() || !window)
        return;
    // Deleting through a null QPointer does nothing.
    delete m_container; // a new window (or a new helper's) replaces the last one
    QWindow *page = QWindow::fromWinId(WId(window));
    // By this point the old container is gone, so while there is none sendPlace sends places
    // again.
    if (!page)
        return;
    m_container = QWidget::createWindowContainer(page, this);
    m_container->setObjectName(QStringLiteral("webPage"));
    layout()->addWidget(m_container);
    m_container->show();
}

void WebView::helperFailed(const QString &why)
{
    // The helper's window is gone with it.
    delete m_container;
    m_loading = false;
    // These callbacks are dropped without being called.
    m_pending.clear();
    Q_EMIT loadFailed(m_requested, why);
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

bool WebView::event(QEvent *event)
{
    switch (event->type()) {
    // The ancestor chain may have changed since the view was last shown, so the filters are
    // installed again.
    case QEvent::Show:
        watchAncestors();
        schedulePlace();
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WinIdChange: schedulePlace(); break;
    default: break;
    }
    return QWidget::event(event);
}

bool WebView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange: schedulePlace(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void WebView::watchAncestors()
{
    // A page shown as a window of its own follows every move of what holds it
    // (a sheet sliding in, the main window dragged).
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
    }
}

void WebView::schedulePlace()
{
    // A move and a resize in the same turn yield one message, sent once the events are handled and
    // carrying the final geometry.
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    // With `this` as the context, the call is dropped if the view is deleted before the timer
    // fires.
    QTimer::singleShot(0, this, [this] {
        m_placeQueued = false;
        sendPlace();
    });
}

void WebView::sendPlace()
{
    // The helper's frameless window is placed in screen coordinates, so the top-left corner is
    // mapped to global coordinates.
    const QPoint at = mapToGlobal(QPoint(0, 0));
    // Hiding the view, hiding its window or minimising that window sends visible=false, so the
    // helper's window goes away with it.
    const bool visible = isVisible() && window()->isVisible() && !window()->isMinimized();
    if (m_container)
        return; // the container places the page
    WebHelperClient::instance().send(Type::place, m_page,
                                     {{QStringLiteral("x"), at.x()},
                                      {QStringLiteral("y"), at.y()},
                                      {QStringLiteral("width"), width()},
                                      {QStringLiteral("height"), height()},
                                      {QStringLiteral("visible"), visible}});
}
