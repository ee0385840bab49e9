/*
 * Builds the signed-in shell: four tab screens in a stack, a floating nav bar, a hidden error
 * banner and a chat bubble laid out as overlays. The constructor wires the application-state and
 * window signals, blocks the window's own close so it shows a quit-or-background dialog, starts
 * the main data loads on the next event-loop turn and shows any announcement not yet dismissed.
 * Provider listeners keep the selected and last-used server and the route list in line with the
 * tunnel and server list. Everything wired here is undone by dispose, which both the router and
 * the destructor call and which runs only once.
 */
#include "pages/main_shell.h"

#include "pages/screen_slots.h"
#include "pages/shell_host.h"
#include "platform/async/detach.h"
#include "platform/errors/exception_text.h"
#include "platform/gui/window/window_manager.h"
#include "platform/logging/log_categories.h"
#include "providers/app_data_providers.h"
#include "providers/auth_notifier.h"
#include "state/state.h"
#include "widgets/crisp_bubble.h"
#include "widgets/error_banner.h"
#include "widgets/frosted_nav_bar.h"
#include "widgets/notice_dialog.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QCoroTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

MainShell::Clock monotonicClock()
{
    // Held by shared_ptr so every copy of the returned function reads the same timer; values are
    // milliseconds since the shell was made.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

bool sameServer(const std::optional<Server> &a, const std::optional<Server> &b)
{
    // Two empty values are the same; an empty and a filled one are not; two filled ones match on
    // both id and name.
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->id == b->id && a->name == b->name);
}

} // namespace

MainShell::MainShell(Container &container, ShellHost &app, Clock clock, QWidget *parent)
    : QWidget(parent), m_container(container), m_app(app), m_clock(clock ? std::move(clock) : monotonicClock())
{
    setObjectName(QStringLiteral("mainShell"));
    m_stack = new QStackedWidget(this);
    // Stack index, m_tabs index and nav index all refer to the same tab, which selectTab relies
    // on.
    for (int i = 0; i < 4; ++i) {
        QWidget *tab = createTabScreen(i, m_container, m_stack);
        m_stack->addWidget(tab);
        m_tabs << tab;
    }
    m_nav = new _FrostedNavBar(this);
    connect(m_nav, &_FrostedNavBar::tapped, this, &MainShell::selectTab);
    m_banner = new _ErrorBanner(this);
    m_banner->hide();
    m_bubble = new _CrispBubble(this);
    m_bubble->onTap = [this] { _openCustomerService(); };

    // 1-2. Lifecycle observer and window-event listener.
    m_windowConnections << connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                   &MainShell::didChangeAppLifecycleState);
    // Without a window manager the close signal is never wired and the window closes as usual.
    if (WindowManager *wm = m_app.window()) {
        m_windowConnections << connect(wm, &WindowManager::closeRequested, this, &MainShell::onWindowClose)
                            << connect(wm, &WindowManager::focused, this, &MainShell::onWindowFocus);
        // 3. The close button now only asks.
        wm->setPreventClose(true);
    }
    // Drops the window connections if the window goes before the shell; the QPointer makes it a
    // no-op once the shell is deleted.
    m_app.beforeWindowDestroyed = [self = QPointer<MainShell>(this)] {
        if (!self)
            return;
        for (const auto &c : std::as_const(self->m_windowConnections))
            QObject::disconnect(c);
        self->m_windowConnections.clear();
    };
    // 4.
    _initTray();
    // 5. Start loading the main data once the first frame is up.
    QTimer::singleShot(0, this, [this] {
        if (m_disposed)
            return;
        try {
            m_container.read(serversProvider);
            m_container.read(plansProvider);
            m_container.read(localRuleSetPathsProvider);
        } catch (...) {
        }
    });
    // 6.
    detachTask(_loadAndShowAnnouncement(), lcUi(), QStringLiteral("[ui] main shell loadAndShowAnnouncement"));
    // 7.
    _registerListeners();
    // The banner is refreshed whenever the tunnel service changes.
    m_subscriptions << m_container.watch(tunnelServiceProvider, this,
                                         [this](const std::shared_ptr<TunnelServiceBase> &) { _updateErrorBanner(); });
    _layoutOverlays();
}

MainShell::~MainShell() { dispose(); }

void MainShell::dispose()
{
    if (m_disposed)
        return;
    // Set first so the dialog's finished handler, reached through reject below, returns without
    // hiding the window.
    m_disposed = true;
    for (Subscription &s : m_subscriptions)
        s.cancel();
    m_subscriptions.clear();
    for (const auto &c : std::as_const(m_windowConnections))
        disconnect(c);
    m_windowConnections.clear();
    // The window's close button closes the window again once the shell is gone.
    if (WindowManager *wm = m_app.window())
        wm->setPreventClose(false);
    if (m_closeDialog)
        m_closeDialog->reject();
}

// ---- tray -------------------------------------------------------------------

void MainShell::_initTray() { m_app.initTray(); }

void MainShell::_registerListeners()
{
    Container &c = m_container;
    // The tray follows the tunnel and the settings through the application
    // (AppController), which outlives this shell.

    m_subscriptions << c.listen(connectedServerProvider, this,
                                [this](const std::optional<Server> &prev, const std::optional<Server> &next) {
                                    // The engine notifies for new figures and lines too; only a new server counts.
                                    if (!next || sameServer(prev, next))
                                        return;
                                    // The selection follows the server the tunnel moved to; it is
                                    // remembered as the last server only while the tunnel is
                                    // connected.
                                    m_container.set(selectedServerProvider, next);
                                    if (m_container.read(tunnelStatusProvider) == TunnelStatus::connected)
                                        detachTask(m_container.notifier(lastServerIdProvider)->set(next->id),
                                                   lcTunnel(), QStringLiteral("[tunnel] remembering the last server"));
                                });

    m_subscriptions << c.listen(tunnelStatusProvider, this, [this](TunnelStatus prev, TunnelStatus next) {
        // Only the step into connected counts: connecting to connected stores the server,
        // connected to connected does not.
        if (next != TunnelStatus::connected || prev == TunnelStatus::connected)
            return;
        const std::optional<Server> server = m_container.read(tunnelServiceProvider)->currentServer();
        if (server)
            detachTask(m_container.notifier(lastServerIdProvider)->set(server->id), lcTunnel(),
                       QStringLiteral("[tunnel] remembering the last server"));
    });

    m_subscriptions << c.listen(serversProvider, this,
                                [this](const AsyncValue<QList<Server>> &, const AsyncValue<QList<Server>> &next) {
                                    // Loading, failed or empty updates are skipped, so routes are
                                    // never cleaned against a list that has not arrived.
                                    if (next.isLoading() || next.hasError() || !next.hasValue())
                                        return;
                                    QSet<qint64> ids;
                                    for (const Server &s : next.value())
                                        ids.insert(s.id);
                                    // Sends the ids of every server now listed to the route
                                    // clean-up.
                                    detachTask(m_container.notifier(appRoutesProvider)->cleanupStaleServers(ids),
                                               lcTunnel(), QStringLiteral("[tunnel] route clean-up"));
                                });
}

// ---- announcement -----------------------------------------------------------

QCoro::Task<void> MainShell::_loadAndShowAnnouncement()
{
    ScreenGuard guard(this);
    // A zero sleep yields once to the event loop so the constructor finishes before any dialog
    // opens.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard || m_disposed)
        co_return;
    try {
        const std::optional<Notice> notice = co_await m_container.future(announcementProvider);
        if (!notice || !guard || m_disposed)
            co_return;
        // An announcement already dismissed is not shown again.
        if (m_container.read(announcementDismissedProvider))
            co_return;
        // The guard is copied into the callback so a dismissal after the shell is gone writes
        // nothing.
        showNoticeDialog(this, *notice, [guard, this] {
            if (guard && !m_disposed)
                m_container.set(announcementDismissedProvider, true);
        });
    } catch (...) {
    }
}

// ---- window and lifecycle ---------------------------------------------------

void MainShell::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        _triggerAutoRefresh();
}

void MainShell::onWindowFocus() { _triggerAutoRefresh(); }

void MainShell::onWindowClose()
{
    if (!m_disposed)
        _showCloseDialog();
}

void MainShell::_triggerAutoRefresh()
{
    if (m_disposed)
        return;
    const qint64 now = m_clock();
    // The first call always runs; after that at most one per 300,000 ms: last at 10,000 and now
    // 200,000 skips, now 310,000 runs.
    if (m_lastRefreshMs && now - *m_lastRefreshMs < kAutoRefreshIntervalMs)
        return;
    // Stamped before the refresh starts, so a focus and an activation arriving together start only
    // one.
    m_lastRefreshMs = now;
    detachTask(_autoRefresh(), lcUi(), QStringLiteral("[ui] main shell autoRefresh"));
}

QCoro::Task<void> MainShell::_autoRefresh()
{
    ScreenGuard guard(this);
    try {
        const AsyncValue<AuthState> auth = m_container.read(authNotifierProvider);
        // Signed-out or still-loading auth state refreshes nothing and emits no signal.
        if (!auth.hasValue() || !auth.value().loggedIn)
            co_return;
        const bool answered = co_await m_container.notifier(authNotifierProvider)->refresh();
        if (!guard || m_disposed)
            co_return;
        // Servers and plans are reloaded whether or not the panel answered.
        m_container.invalidate(serversProvider);
        m_container.invalidate(plansProvider);
        if (!answered)
            Snackbar::show(this, QStringLiteral("网络不可用，使用上次同步数据"), SnackKind::plain, 2000);
        Q_EMIT autoRefreshed(answered);
    } catch (...) {
        // A thrown refresh is only logged, and autoRefreshed is not emitted.
        qCDebug(lcTunnel).noquote()
            << QStringLiteral("[tunnel] automatic refresh failed: %1").arg(exceptionText(std::current_exception()));
    }
}

// ---- close dialog -----------------------------------------------------------

void MainShell::_showCloseDialog()
{
    // At most one dialog: the QPointer goes null when WA_DeleteOnClose deletes it.
    if (m_closeDialog)
        return;
    auto *dialog = new QDialog(window());
    m_closeDialog = dialog;
    dialog->setObjectName(QStringLiteral("closeDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("退出 Velmora"));
    auto *col = new QVBoxLayout(dialog);
    auto *title = new PlainLabel(QStringLiteral("退出 Velmora"), dialog);
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    col->addWidget(title);
    col->addWidget(new PlainLabel(QStringLiteral("选择操作方式"), dialog));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    const ColorScheme &cs = Theme::scheme();
    auto *quit = new QPushButton(QStringLiteral("退出应用"), dialog);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setFlat(true);
    quit->setStyleSheet(QStringLiteral("color: %1;").arg(cs.error.name()));
    auto *background = new QPushButton(QStringLiteral("后台运行"), dialog);
    background->setObjectName(QStringLiteral("background"));
    background->setDefault(true);
    background->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 18px; padding: 8px 18px; }")
            .arg(cs.primary.name(), cs.onPrimary.name()));
    row->addWidget(quit);
    row->addWidget(background);
    col->addLayout(row);
    // Result 1 means quit and 0 means background; Escape and the title-bar close also finish with
    // 0, so they hide the window too.
    connect(quit, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    connect(background, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });

    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (m_disposed)
            return;
        if (result == 1) {
            detachTask(m_app.quitApp(), lcTunnel(), QStringLiteral("[tunnel] quit"));
        } else if (WindowManager *wm = m_app.window()) {
            wm->hide();
        }
    });
    // open() returns at once; the choice is handled in the finished handler.
    dialog->open();
}

// ---- tabs, banner, bubble ---------------------------------------------------

void MainShell::selectTab(int index)
{
    // Out-of-range indexes change nothing, so the stack and the nav bar never disagree.
    if (index < 0 || index >= m_tabs.size())
        return;
    m_selected = index;
    m_stack->setCurrentIndex(index);
    m_nav->setSelectedIndex(index);
}

void MainShell::_updateErrorBanner()
{
    const auto service = m_container.read(tunnelServiceProvider);
    if (service->status() != TunnelStatus::error) {
        m_banner->hide();
        return;
    }
    // A missing error message falls back to a generic connection-failed text.
    m_banner->setContent(service->errorMessage().value_or(QStringLiteral("连接失败")), service->recentLogs());
    m_banner->show();
    // Laid out after show because _layoutOverlays only places a visible banner.
    _layoutOverlays();
}

void MainShell::_openCustomerService()
{
    const AsyncValue<AuthState> auth = m_container.read(authNotifierProvider);
    std::optional<UserInfo> user;
    std::optional<SubscribeInfo> sub;
    if (auth.hasValue()) {
        user = auth.value().user;
        sub = auth.value().subscribeInfo;
    }
    std::optional<QString> planName;
    const AsyncValue<QList<Plan>> plans = m_container.read(plansProvider);
    // The plan name comes from the loaded plan list by the user's plan id; no user, no plan id,
    // plans not loaded or no match leave it empty.
    if (user && user->planId && plans.hasValue()) {
        for (const Plan &p : plans.value()) {
            if (p.id == *user->planId) {
                planName = p.name;
                break;
            }
        }
    }
    openCustomerService(this, user, sub, planName);
}

void MainShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutOverlays();
}

void MainShell::_layoutOverlays()
{
    const int w = width(), h = height();
    // The tabs end above the bar and its margin: no row, tab bar or button
    // of a tab can rest under it, at any scroll position.
    m_stack->setGeometry(0, 0, w, qMax(0, h - _FrostedNavBar::kClearance));
    // The bar is inset 16 px on each side; widths and heights are clamped to 0 on very small
    // windows.
    m_nav->setGeometry(16, h - _FrostedNavBar::kClearance, qMax(0, w - 32), _FrostedNavBar::kHeight);
    if (m_banner->isVisible()) {
        const int bh = m_banner->sizeHint().height();
        // The banner ends 90 px above the bottom: with h 800 and a 60 px banner it spans y 650 to
        // 710.
        m_banner->setGeometry(12, h - 90 - bh, qMax(0, w - 24), bh);
        m_banner->raise();
    }
    // Raised after the banner so the bar stays on top, with its shadow directly beneath it.
    m_nav->raise();
    if (m_nav->shadow())
        m_nav->shadow()->stackUnder(m_nav);
    m_bubble->place();
}
