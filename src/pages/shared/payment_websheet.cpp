/*
 * Shows a panel payment page in a modal bottom sheet and reports whether the payment finished.
 * open() refuses non-web URLs, then runs the sheet content in BottomSheet::exec; the result is
 * true only when the sheet was closed with true. The content widget stacks the web view page
 * (index 0) and a failed view with retry (index 1). The web view is created after the sheet's open
 * animation. Load signals drive the loading and failed flags. Every finished load after the first
 * runs probe(), which asks the caller's FinishedProbe and closes the sheet with true once it
 * answers yes. Loads that arrive during a running check are merged into one more check.
 */
#include "pages/shared/payment_websheet.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"

#include "platform/errors/panel_exception.h"
#include "platform/gui/web_view/web_view.h"
#include "platform/logging/log_categories.h"
#include "widgets/bottom_sheet.h"
#include "widgets/line_icon.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// This is the fraction of the window height given to SheetOptions.
constexpr double kHeightFraction = 0.88;

QLabel *iconLabel(LineIconKind kind, const QColor &colour, int size, QWidget *parent)
{
    auto *l = new PlainLabel(parent);
    l->setFixedSize(size, size);
    // The pixmap is rendered at the label's device pixel ratio so that the icon stays sharp on
    // high-DPI screens.
    l->setPixmap(LineIcon::pixmap(kind, colour, size, l->devicePixelRatioF()));
    return l;
}

} // namespace

QCoro::Task<bool> PaymentWebSheet::open(QWidget *context, QUrl url, FinishedProbe finished)
{
    // The scheme check runs before any sheet is shown, so a bad link fails the caller's await with
    // a PanelException.
    if (!WebView::isWebUrl(url)) {
        qCDebug(lcStore).noquote() << "[store] payment link refused, scheme" << url.scheme();
        throw PanelException(QStringLiteral("支付链接无效"));
    }
    SheetOptions options;
    options.heightFraction = kHeightFraction;
    options.dragToClose = false;
    options.closeOnOutsideTap = true;
    options.showDragHandle = true;
    const QVariant result =
        co_await BottomSheet::exec(context, new _WindowsPaymentSheet(url, std::move(finished)), options);
    // An invalid or non-true result, such as a close with false, counts as not finished.
    co_return result.isValid() && result.toBool();
}

_WindowsPaymentSheet::_WindowsPaymentSheet(QUrl url, PaymentWebSheet::FinishedProbe finished, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_finished(std::move(finished))
{
    setObjectName(QStringLiteral("paymentWebSheet"));
    const ColorScheme &cs = Theme::scheme();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 12, 8);
    row->addWidget(iconLabel(LineIconKind::lock, cs.primary, 18, header));
    auto *title = new PlainLabel(QStringLiteral("安全支付"), header);
    QFont tf = title->font();
    tf.setPixelSize(16);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    row->addWidget(title);
    row->addStretch(1);
    m_close = new QPushButton(QStringLiteral("×"), header);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFlat(true);
    m_close->setFixedSize(36, 36);
    m_close->setStyleSheet(QStringLiteral("QPushButton { font-size: 22px; color: %1; border: none; }"
                                          "QPushButton:hover { background: %2; border-radius: 18px; }")
                               .arg(cs.onSurfaceVariant.name(), cs.surfaceVariant.name()));
    // The close button closes with false, so open() resolves false.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close(QVariant(false));
    });
    row->addWidget(m_close);
    col->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(cs.outlineVariant.name()));
    col->addWidget(divider);

    // The order of the addWidget calls fixes the indices that setFailed switches between: 0 is the
    // web host and 1 is the failed view.
    m_body = new QStackedWidget(this);
    m_webHost = new QWidget(m_body);
    auto *webCol = new QVBoxLayout(m_webHost);
    webCol->setContentsMargins(0, 0, 0, 0);
    webCol->setSpacing(0);
    m_bar = new QProgressBar(m_webHost);
    m_bar->setObjectName(QStringLiteral("loadingBar"));
    m_bar->setRange(0, 0); // busy
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(3);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; }"
                                        "QProgressBar::chunk { background: %2; }")
                             .arg(cs.surfaceVariant.name(), cs.primary.name()));
    webCol->addWidget(m_bar);
    // This slot holds the web view once it exists; _initWebView adds the view into this layout.
    m_viewSlot = new QWidget(m_webHost);
    auto *slotCol = new QVBoxLayout(m_viewSlot);
    slotCol->setContentsMargins(0, 0, 0, 0);
    webCol->addWidget(m_viewSlot, 1);
    m_body->addWidget(m_webHost);

    auto *failedView = new QWidget(m_body);
    failedView->setObjectName(QStringLiteral("failedView"));
    auto *failedCol = new QVBoxLayout(failedView);
    failedCol->addStretch(1);
    auto *mark = new PlainLabel(QStringLiteral("!"), failedView);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedSize(48, 48);
    mark->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 3px solid %1; border-radius: 24px;"
                                       " font-size: 26px; font-weight: bold; }")
                            .arg(cs.error.name()));
    failedCol->addWidget(mark, 0, Qt::AlignHCenter);
    auto *failedText = new PlainLabel(QStringLiteral("浏览器初始化失败"), failedView);
    failedText->setObjectName(QStringLiteral("failedText"));
    failedText->setAlignment(Qt::AlignCenter);
    failedCol->addWidget(failedText);
    m_retry = new QPushButton(QStringLiteral("重试"), failedView);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 18px; padding: 8px 22px;"
                                          " color: %2; background: transparent; }")
                               .arg(cs.outline.name(), cs.primary.name()));
    connect(m_retry, &QPushButton::clicked, this, &_WindowsPaymentSheet::retry);
    failedCol->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedCol->addStretch(1);
    m_body->addWidget(failedView);
    col->addWidget(m_body, 1);

    // The page is placed once the sheet has slid in, so the page helper's
    // window does not chase the sliding sheet.
    QTimer::singleShot(BottomSheet::kOpenMs, this, &_WindowsPaymentSheet::_initWebView);
}

_WindowsPaymentSheet::~_WindowsPaymentSheet() = default;

void _WindowsPaymentSheet::setLoading(bool on)
{
    m_loading = on;
    m_bar->setVisible(on);
    Q_EMIT stateChanged();
}

void _WindowsPaymentSheet::setFailed(bool on)
{
    m_failed = on;
    // The index follows the page order built in the constructor.
    m_body->setCurrentIndex(on ? 1 : 0);
    Q_EMIT stateChanged();
}

void _WindowsPaymentSheet::_initWebView()
{
    // The view is created only once. A retry after a load failure reuses it and only reloads. When
    // creation fails, m_view stays null, so the next retry tries to create it again.
    if (!m_view) {
        WebViewPolicy policy;
        // Payment pages open their windows (a bank's page, a QR code) in
        // this sheet; nothing leaves it.
        policy.newWindow = WebNewWindow::openHere;
        QString why;
        m_view = WebView::create(std::move(policy), m_viewSlot, &why);
        // When no view can be made, the bar is hidden and the failed view with retry is shown.
        if (!m_view) {
            qCDebug(lcStore).noquote() << "[store] payment page cannot be shown:" << why;
            setLoading(false);
            setFailed(true);
            return;
        }
        m_viewSlot->layout()->addWidget(m_view);
        connect(m_view, &WebView::loadStarted, this, [this](const QUrl &) {
            // While the failed view is up, a stray load start does not show the busy bar.
            if (!m_failed)
                setLoading(true);
        });
        connect(m_view, &WebView::loadFinished, this, [this](const QUrl &url) {
            setLoading(false);
            ++m_loadsFinished;
            Q_EMIT pageLoaded(url);
            // The first finished load is the payment page itself, so only later loads are probed.
            // For example, the payment page loads (count 1, no probe), then the return page loads
            // (count 2, probe).
            if (m_loadsFinished > 1)
                detachTask(probe(), lcUi(), QStringLiteral("[ui] payment websheet probe"));
        });
        connect(m_view, &WebView::loadStopped, this, [this](const QUrl &) { setLoading(false); });
        // A load failure switches to the failed view; retry reloads the same URL.
        connect(m_view, &WebView::loadFailed, this, [this](const QUrl &, const QString &) {
            setLoading(false);
            setFailed(true);
        });
    }
    // The failed view is cleared and the bar shown before each load, both on the first run and on
    // retry.
    setFailed(false);
    setLoading(true);
    m_view->load(m_url);
}

void _WindowsPaymentSheet::retry() { _initWebView(); }

QCoro::Task<void> _WindowsPaymentSheet::probe()
{
    // Without a probe, the sheet closes only through the user.
    if (!m_finished)
        co_return;
    // Only one check runs at a time; a second load just asks the running loop for one more pass.
    if (m_probing) {
        // A page loaded while the records were read: read them once more after.
        m_probeAgain = true;
        co_return;
    }
    // The sheet may be destroyed while the probe is awaited; the guard stops any access to members
    // afterwards.
    ScreenGuard guard(this);
    m_probing = true;
    bool done = false;
    do {
        m_probeAgain = false;
        try {
            // A throwing probe is logged and counts as not done, so the sheet stays open.
            done = co_await m_finished();
        } catch (const std::exception &e) {
            qCDebug(lcStore).noquote() << "[store] payment check failed:" << exceptionText(e);
        }
        if (!guard)
            co_return;
    } while (!done && m_probeAgain);
    m_probing = false;
    if (done) {
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close(QVariant(true));
    }
}
