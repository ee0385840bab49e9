/*
 * Watches the start-up window for its first close event and calls the exit function with code 0;
 * after release() later closes are left to the application.
 */
#include "app/start_up_close_guard.h"

#include <QEvent>

StartUpCloseGuard::StartUpCloseGuard(QWidget *window, std::function<void(int)> exitProcess, QObject *parent)
    : QObject(parent), m_window(window), m_exitProcess(std::move(exitProcess))
{
    if (m_window)
        m_window->installEventFilter(this);
}

void StartUpCloseGuard::release()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
}

bool StartUpCloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && m_window && watched == m_window && !m_closed) {
        m_closed = true;
        if (m_exitProcess)
            m_exitProcess(0);
    }
    // The base result is returned, so the close event is never swallowed and the window still
    // closes.
    return QObject::eventFilter(watched, event);
}
