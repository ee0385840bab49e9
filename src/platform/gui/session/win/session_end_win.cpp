#include "platform/gui/session/session_end.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <windows.h>

namespace {

// The end of the session arrives as WM_QUERYENDSESSION to every top-level
// window. The client asks Windows to wait (a shut-down block reason on that
// window) and starts its quit; WM_ENDSESSION only tells that the session
// really ends. release() lifts the block once the proxy settings are back.
class _SessionWatcher : public SessionEndWatcher, public QAbstractNativeEventFilter {
public:
    explicit _SessionWatcher(QObject *parent) : SessionEndWatcher(parent)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~_SessionWatcher() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        release();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType != "windows_generic_MSG" || !message)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_QUERYENDSESSION)
            return false;
        if (!m_blocked && msg->hwnd) {
            if (::ShutdownBlockReasonCreate(msg->hwnd, L"正在恢复系统代理设置…"))
                m_blocked = msg->hwnd;
        }
        if (!m_announced) {
            m_announced = true;
            QPointer<_SessionWatcher> self(this);
            // Emitted from the event loop, not from inside the window procedure.
            QMetaObject::invokeMethod(this, [self] {
                if (self)
                    Q_EMIT self->endRequested(QStringLiteral("session end"));
            }, Qt::QueuedConnection);
        }
        if (result)
            *result = TRUE; // the session may end, once the block is lifted
        return true;
    }

    void release() override
    {
        if (m_blocked) {
            ::ShutdownBlockReasonDestroy(m_blocked);
            m_blocked = nullptr;
        }
    }

private:
    HWND m_blocked = nullptr;
    bool m_announced = false;
};

} // namespace

SessionEndWatcher *SessionEndWatcher::install(QObject *parent)
{
    return new _SessionWatcher(parent);
}
