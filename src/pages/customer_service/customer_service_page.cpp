/*
 * Opens the customer chat as a pushed page and runs it. open finds the page stack, turns the
 * compiled chat host and site id into an embed URL, and hands the page the user's account. The
 * page stacks a view slot, a progress overlay and a failure text; the web view is made on first
 * show through a zero-delay timer. Its load signals then drive the progress bar and the failure
 * state, and every finished load on the chat origin runs the push script.
 */
#include "pages/customer_service/customer_service_page.h"

#include "config/build_settings.h"
#include "platform/gui/web_view/web_view.h"
#include "platform/logging/log_categories.h"
#include "widgets/app_bar.h"
#include "widgets/page_stack.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {
const QString kFailed = QStringLiteral("客服加载失败，请检查网络连接");
}

void CustomerServicePage::open(QWidget *context, std::optional<UserInfo> userInfo,
                               std::optional<SubscribeInfo> subscribeInfo, std::optional<QString> planName)
{
    // Without a context or a page stack only a warning is logged; nothing is pushed.
    PageStack *stack = context ? PageStack::of(context) : nullptr;
    if (!stack) {
        qCWarning(lcUi).noquote() << "[ui] the chat page has no page stack to open on";
        return;
    }
    const BuildSettings &settings = BuildSettings::compiled();
    stack->push(new _WindowsCustomerServicePage(embedUrl(settings.chatHost, settings.chatSiteId),
                                                ChatAccount::of(userInfo, subscribeInfo, planName)));
}

QUrl CustomerServicePage::embedUrl(const QString &chatHost, const QString &siteId)
{
    QString base = chatHost;
    // A bare host is the chat service's site on HTTPS.
    if (!base.isEmpty() && !base.contains(QLatin1String("://")))
        base = QStringLiteral("https://") + base;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QUrl url(base + QStringLiteral("chat/embed/"), QUrl::StrictMode);
    // An address that is not a web URL gives an empty QUrl, which _init reports as a failure.
    if (!WebView::isWebUrl(url))
        return {};
    QUrlQuery query;
    // The site id is percent-encoded before it goes into the query.
    query.addQueryItem(QStringLiteral("website_id"), QString::fromUtf8(QUrl::toPercentEncoding(siteId)));
    url.setQuery(query);
    return url;
}

// The origin is computed once from the embed URL; onChatHost compares every later URL against it.
_WindowsCustomerServicePage::_WindowsCustomerServicePage(QUrl embedUrl, ChatAccount account, QWidget *parent)
    : QWidget(parent), m_url(std::move(embedUrl)), m_origin(ChatPushScript::originOf(m_url)),
      m_account(std::move(account))
{
    setObjectName(QStringLiteral("customerServicePage"));
    setAutoFillBackground(true);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_bar = new AppBar(QStringLiteral("在线客服"), AppBar::Leading::close, this);
    col->addWidget(m_bar);

    auto *body = new QWidget(this);
    m_body = new QStackedLayout(body);
    // StackAll keeps all three children visible on top of each other; the current widget is the
    // one raised, so the overlay lies above the view.
    m_body->setStackingMode(QStackedLayout::StackAll);
    m_viewSlot = new QWidget(body);
    auto *slotLayout = new QVBoxLayout(m_viewSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The progress bar lies over the top edge of the view while a page loads.
    auto *overlay = new QWidget(body);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *overlayCol = new QVBoxLayout(overlay);
    overlayCol->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(overlay);
    m_progress->setObjectName(QStringLiteral("chatProgress"));
    // A range of 0 to 0 makes the bar a busy indicator without a value.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    overlayCol->addWidget(m_progress);
    overlayCol->addStretch(1);
    m_failedText = new PlainLabel(kFailed, body);
    m_failedText->setObjectName(QStringLiteral("chatFailed"));
    m_failedText->setAlignment(Qt::AlignCenter);
    m_failedText->setWordWrap(true);
    m_failedText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px;").arg(Theme::scheme().onSurfaceVariant.name()));
    m_failedText->hide();
    m_body->addWidget(m_viewSlot);
    m_body->addWidget(overlay);
    m_body->addWidget(m_failedText);
    m_body->setCurrentWidget(overlay);
    col->addWidget(body, 1);
}

bool _WindowsCustomerServicePage::onChatHost(const QUrl &url) const
{
    return !m_origin.isEmpty() && WebView::isWebUrl(url) && ChatPushScript::originOf(url) == m_origin;
}

void _WindowsCustomerServicePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later show events, such as coming back to this page, leave the existing view alone.
    if (m_started)
        return;
    m_started = true;
    // After the page's first frame, so the page helper's window is placed
    // where the page already is.
    QTimer::singleShot(0, this, &_WindowsCustomerServicePage::_init);
}

void _WindowsCustomerServicePage::_init()
{
    // This catches the empty URL embedUrl returns for a host that is not a web address.
    if (!m_url.isValid() || m_url.isEmpty()) {
        setFailed(QStringLiteral("the chat host is not a web address"));
        return;
    }
    // The chat host's pages stay in the view; main-frame navigations and new
    // windows to any other host go to the system browser.
    WebViewPolicy policy;
    policy.home = WebViewPolicy::originOf(m_url);
    policy.newWindow = WebNewWindow::openHere;
    QString why;
    // On failure the view is null and why holds the reason shown in the log.
    m_view = WebView::create(std::move(policy), m_viewSlot, &why);
    if (!m_view) {
        setFailed(why);
        return;
    }
    m_viewSlot->layout()->addWidget(m_view);
    connect(m_view, &WebView::loadStarted, this, [this](const QUrl &) { setLoading(true); });
    connect(m_view, &WebView::loadStopped, this, [this](const QUrl &) { setLoading(false); });
    // The script runs after every finished load, so a reloaded chat page gets the account again.
    connect(m_view, &WebView::loadFinished, this, [this](const QUrl &url) {
        setLoading(false);
        _injectUserData(url);
    });
    connect(m_view, &WebView::loadFailed, this, [this](const QUrl &, const QString &reason) { setFailed(reason); });
    m_view->load(m_url);
}

void _WindowsCustomerServicePage::_injectUserData(const QUrl &loaded)
{
    // Only the chat host's own pages get the account; the script checks the
    // page's origin again when it pushes, in case the page moved on.
    if (!m_view || !onChatHost(loaded))
        return;
    // build reduces m_url to its origin itself, so the full embed URL can be passed.
    m_view->runJavaScript(ChatPushScript::build(m_account, m_url));
}

void _WindowsCustomerServicePage::setLoading(bool on)
{
    m_loading = on;
    // Once failed, the progress bar stays hidden whatever later load signals arrive.
    m_progress->setVisible(on && !m_failed);
}

void _WindowsCustomerServicePage::setFailed(const QString &why)
{
    qCWarning(lcUi).noquote() << "[ui] the chat page failed to load:" << why;
    m_loading = false;
    m_failed = true;
    m_progress->hide();
    m_viewSlot->hide();
    m_failedText->show();
    // Nothing shown here clears m_failed, so the page stays on the failure text.
    m_body->setCurrentWidget(m_failedText);
}
