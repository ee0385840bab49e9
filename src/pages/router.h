#pragma once

#include "pages/main_shell.h"
#include "providers/auth_notifier.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class ShellHost;
class Container;
class PageStack;

enum class _AppRoute { root };

class OrvexRouteInformationParser {
public:
    QCoro::Task<_AppRoute> parseRouteInformation() const { co_return _AppRoute::root; }
};

// A centred circular progress indicator and nothing else.
class _SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit _SplashScreen(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Fills the window with the one screen the login state calls for: the splash
// while the stored login is first checked, the sign-in screen without a
// login, the main shell with one. Screens never navigate here themselves;
// each screen has its own key, so a rebuild that keeps the same screen keeps
// its page and state, and a change fades the old page out and the new in.
class OrvexRouterDelegate : public QWidget {
    Q_OBJECT
public:
    OrvexRouterDelegate(Container &container, ShellHost &app, QWidget *parent = nullptr);

    // "main", "login" or "splash" for a login state.
    static QString keyFor(const AsyncValue<AuthState> &auth);

    QCoro::Task<void> setNewRoutePath(_AppRoute) { co_return; }
    // A system back request is never handled by the application.
    QCoro::Task<bool> popRoute() { co_return false; }

    QString currentKey() const;
    QWidget *currentScreen() const;
    MainShell *mainShell() const;

    // The clock given to each main shell made from now on (tests).
    MainShell::Clock shellClock;

private:
    void build(const AsyncValue<AuthState> &auth);

    Container &m_container;
    ShellHost &m_app;
    PageStack *m_stack;
};
