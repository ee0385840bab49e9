#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AppController;
class Autostart;
class Container;
#include "pages/router.h"
class QWidget;
class WindowManager;
struct Override;

// What start-up hands the application besides the overrides.
struct OrvexAppParts {
    QWidget *window = nullptr; // the main window, already shown
    WindowManager *windowManager = nullptr;
    // The lock of the one running client of the user, given back when the
    // application ends (owned by it from then on; may be null).
    QObject *instanceLock = nullptr;
};

// The root of the user interface: the state container with the start-up
// overrides, the theme and the language of the standard controls (rebuilt
// when their settings change), the router in the window, and the
// application-level controller of the tray and the quit.
class OrvexApp : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kTitle = "Velmora";

    OrvexApp(QList<Override> overrides, OrvexAppParts parts, QObject *parent = nullptr);
    ~OrvexApp() override;

    Container &container() const { return *m_container; }
    AppController &controller() const { return *m_controller; }
    OrvexRouterDelegate *router() const { return m_router; }

    // Runs once after the first frame of the router: the update check,
    // unless a test puts something else here.
    std::function<void()> afterFirstFrame;

private:
    void _checkForUpdate();

    std::unique_ptr<Container> m_container;
    AppController *m_controller = nullptr;
    QPointer<OrvexRouterDelegate> m_router;
    OrvexAppParts m_parts;
};

// The base URL of the panel: "https://" and the first middleware domain,
// else the first API domain, else the built-in panel domain.
QString panelBaseUrl(const QStringList &middlewareDomains, const QStringList &apiDomains, const QString &builtInDomain);

// Start-up in its fixed order; the returned application lives until the
// process ends. `argv0`-free: everything comes from the build's settings.
// Gives null when start-up ended the process itself: the window closed
// during start-up, or another client of this user already runs (it was
// asked to show its window; nothing here touched the system proxy or a core).
QCoro::Task<OrvexApp *> startOrvex();
