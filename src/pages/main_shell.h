#pragma once

#include "state/element.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ShellHost;
class Container;
#include <QDialog>
class QStackedWidget;
class _CrispBubble;
class _ErrorBanner;
class _FrostedNavBar;

// The screen of a signed-in user: the four tabs under the floating navigation
// bar, the connection error banner and the chat bubble. It is also where the
// window's close button asks what to do, where the tray is wired and kept
// current, where the last connected server is remembered, and where the
// account is refreshed when the window comes back (at most every 300 s).
class MainShell : public QWidget {
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock (tests inject their own).
    using Clock = std::function<qint64()>;
    static constexpr qint64 kAutoRefreshIntervalMs = 300'000;

    MainShell(Container &container, ShellHost &app, Clock clock = {}, QWidget *parent = nullptr);
    ~MainShell() override;

    // Called by the router when another screen replaces this one: stops
    // every observer and listener and lets the window close normally again.
    void dispose();
    bool mounted() const { return !m_disposed; }

    void onWindowClose();
    void onWindowFocus();
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    int selectedIndex() const { return m_selected; }
    void selectTab(int index);
    QWidget *tab(int index) const { return m_tabs.value(index); }
    _FrostedNavBar *navBar() const { return m_nav; }
    _ErrorBanner *errorBanner() const { return m_banner; }
    _CrispBubble *bubble() const { return m_bubble; }
    QDialog *closeDialog() const { return m_closeDialog; }

Q_SIGNALS:
    // After each automatic refresh that ran (true: the panel answered).
    void autoRefreshed(bool answered);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _initTray();
    void _registerListeners();
    QCoro::Task<void> _loadAndShowAnnouncement();
    void _triggerAutoRefresh();
    QCoro::Task<void> _autoRefresh();
    void _showCloseDialog();
    void _openCustomerService();
    void _updateErrorBanner();
    void _layoutOverlays();

    Container &m_container;
    ShellHost &m_app;
    Clock m_clock;
    std::optional<qint64> m_lastRefreshMs;
    int m_selected = 0;
    bool m_disposed = false;

    QStackedWidget *m_stack;
    QList<QWidget *> m_tabs;
    _FrostedNavBar *m_nav;
    _ErrorBanner *m_banner;
    _CrispBubble *m_bubble;
    QPointer<QDialog> m_closeDialog;
    QList<Subscription> m_subscriptions;
    QList<QMetaObject::Connection> m_windowConnections;
};
