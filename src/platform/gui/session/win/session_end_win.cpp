#include "platform/gui/session/session_end.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <windows.h>

namespace {

// The end of the session arrives as WM_QUERYENDSESSION and then WM_ENDSESSION
// to every top-level window. The first starts the client's quit and asks
// Windows to wait (a shut-down block reason). Once WM_ENDSESSION (wParam
// TRUE) returns, Windows may end the process at any moment, so that message
// is held until the quit has put the system proxy back (release()), for at
// most holdLimitMs. Holding means running the event loop inside the window
// procedure: the quit's commands and timers live on it, and this is the one
// place where waiting for them is the point.
//
// The watcher has a hidden top-level window of its own, so the messages
// reach it whatever Qt's windows are (none at all on the offscreen
// platform); the same messages sent to Qt's windows are answered the same
// way, so Qt's own handling (quit() at WM_ENDSESSION) never ends the process
// before the clear.
class _SessionWatcher : public SessionEndWatcher, public QAbstractNativeEventFilter {
public:
    _SessionWatcher(QObject *parent, int holdLimitMs) : SessionEndWatcher(parent), m_holdLimitMs(holdLimitMs)
    {
        createWindow();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~_SessionWatcher() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        release();
        if (m_window) {
            ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
            ::DestroyWindow(m_window);
        }
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType != "windows_generic_MSG" || !message)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd == m_window || (msg->message != WM_QUERYENDSESSION && msg->message != WM_ENDSESSION))
            return false;
        const LRESULT answered = answer(msg->hwnd, msg->message, msg->wParam);
        if (result)
            *result = answered;
        return true;
    }

    void release() override
    {
        m_released = true;
        if (m_hold)
            m_hold->quit();
        if (m_blocked) {
            ::ShutdownBlockReasonDestroy(m_blocked);
            m_blocked = nullptr;
        }
    }

private:
    LRESULT answer(HWND hwnd, UINT message, WPARAM wParam)
    {
        if (message == WM_QUERYENDSESSION) {
            block(hwnd);
            announce();
            return TRUE; // the session may end; WM_ENDSESSION waits for the quit
        }
        if (wParam)
            holdUntilReleased(hwnd);
        return 0;
    }

    void block(HWND hwnd)
    {
        if (!m_blocked && hwnd && ::ShutdownBlockReasonCreate(hwnd, L"正在恢复系统代理设置…"))
            m_blocked = hwnd;
    }

    void announce()
    {
        if (m_announced)
            return;
        m_announced = true;
        QPointer<_SessionWatcher> self(this);
        // Emitted from the event loop, not from inside the window procedure.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    Q_EMIT self->endRequested(QStringLiteral("session end"));
            },
            Qt::QueuedConnection);
    }

    void holdUntilReleased(HWND hwnd)
    {
        if (m_released || m_hold)
            return; // done already, or held by another window's message
        block(hwnd);
        announce(); // a session end whose query did not reach us
        QEventLoop loop;
        QTimer::singleShot(m_holdLimitMs, &loop, &QEventLoop::quit);
        m_hold = &loop;
        loop.exec();
        m_hold = nullptr;
    }

    void createWindow()
    {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &_SessionWatcher::windowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = SessionEndWatcher::windowClassName;
        ::RegisterClassExW(&windowClass); // fails harmlessly when registered already
        // Top-level (not message-only: those get no session messages), never shown.
        m_window = ::CreateWindowExW(0, SessionEndWatcher::windowClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     instance, nullptr);
        if (m_window)
            ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        else
            qWarning("session end: no window for the session messages (error %lu)", ::GetLastError());
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION) {
            if (auto *self = reinterpret_cast<_SessionWatcher *>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
                return self->answer(hwnd, message, wParam);
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    const int m_holdLimitMs;
    HWND m_window = nullptr;
    HWND m_blocked = nullptr;
    QEventLoop *m_hold = nullptr;
    bool m_announced = false;
    bool m_released = false;
};

} // namespace

SessionEndWatcher *SessionEndWatcher::install(QObject *parent, int holdLimitMs)
{
    return new _SessionWatcher(parent, holdLimitMs);
}
