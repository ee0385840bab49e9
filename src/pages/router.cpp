/*
 * Switches the window between a splash, the sign-in screen and the main shell as the login state
 * changes. The constructor watches the auth provider, keyFor maps each state to a key, and build
 * replaces the page stack's root only when that key differs from the current one.
 */
#include "pages/router.h"

#include "platform/logging/log_categories.h"

#include "pages/screen_slots.h"
#include "state/state.h"
#include "widgets/modal_layer.h"
#include "widgets/page_stack.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QVBoxLayout>

_SplashScreen::_SplashScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splash"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new Spinner(36, this), 0, Qt::AlignCenter);
}

void _SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::scheme().surface);
}

OrvexRouterDelegate::OrvexRouterDelegate(Container &container, ShellHost &app, QWidget *parent)
    : QWidget(parent), m_container(container), m_app(app), m_stack(new PageStack(this))
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_stack);
    m_container.watch(authNotifierProvider, this, [this](const AsyncValue<AuthState> &auth) { build(auth); });
}

// A loaded, logged-in state gives "main". Any finished state without a login, or a reload that
// still holds a value, gives "login". Only a load with no value yet gives "splash".
QString OrvexRouterDelegate::keyFor(const AsyncValue<AuthState> &auth)
{
    if (auth.hasValue() && auth.value().loggedIn)
        return QStringLiteral("main");
    if (!auth.isLoading() || auth.hasValue())
        return QStringLiteral("login");
    return QStringLiteral("splash");
}

void OrvexRouterDelegate::build(const AsyncValue<AuthState> &auth)
{
    const QString key = keyFor(auth);
    // With the same key nothing is rebuilt, so the current screen keeps its state.
    if (key == m_stack->rootKey())
        return;
    // The sheets and dialogs the leaving screens opened go with them.
    ModalLayer::closeOpenedFrom(m_stack);
    // The leaving shell stops listening now, not when its fade-out ends.
    if (MainShell *old = mainShell())
        old->dispose();
    // The new screen is created only after the old one's modals are closed and its shell disposed.
    QWidget *screen = nullptr;
    if (key == QLatin1String("main"))
        screen = new MainShell(m_container, m_app, shellClock);
    else if (key == QLatin1String("login"))
        screen = createLoginScreen(m_container, nullptr);
    else
        screen = new _SplashScreen;
    m_stack->setRoot(key, screen);
    // The start-up checks (and people reading a log) see which screen the
    // client is on.
    qCDebug(lcUi).noquote() << "[ui] screen: " + key;
}

QString OrvexRouterDelegate::currentKey() const { return m_stack->rootKey(); }

QWidget *OrvexRouterDelegate::currentScreen() const { return m_stack->top(); }

// Null when the top page is not a main shell, as on the splash or sign-in screen.
MainShell *OrvexRouterDelegate::mainShell() const { return qobject_cast<MainShell *>(m_stack->top()); }
