/*
 * WindowManager applies start options to a window it does not own and watches that window through
 * an event filter. Through the filter it turns activation changes into focused/blurred and, while
 * prevent-close is on, swallows the close button and emits closeRequested instead. A QPointer
 * guards every method, so each call becomes a no-op once the window has been deleted.
 */
#include "platform/gui/window/window_manager.h"

#include "platform/gui/window/display_info.h"
#include "platform/gui/window/window_placement.h"

#include <QCloseEvent>
#include <QWidget>

WindowManager::WindowManager(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    if (window)
        window->installEventFilter(this);
}

void WindowManager::applyOptions(const WindowOptions &options)
{
    if (!m_window)
        return;
    // The state is cleared first so that resize and centring act on the normal geometry and not on
    // the maximised or full-screen one.
    if (m_window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        m_window->setWindowState(Qt::WindowNoState);
    m_window->resize(options.size);
    if (options.centred)
        centre();
    m_window->setMinimumSize(options.minimumSize);
    // Any alpha below 255, the default transparent colour for example, makes the window
    // translucent.
    const bool translucent = options.background.alpha() < 255;
    m_window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, options.background);
    m_window->setPalette(palette);
    // A tool window is what keeps a window out of the task bar on every platform.
    if (m_window->windowFlags().testFlag(Qt::Tool) != options.skipTaskbar)
        m_window->setWindowFlag(Qt::Tool, options.skipTaskbar);
    m_window->setWindowTitle(options.title);
}

void WindowManager::centre()
{
    if (!m_window)
        return;
    // frameGeometry includes the decorations only once the window is shown; before that, the
    // client size is the best estimate.
    const QSize size = m_window->isVisible() ? m_window->frameGeometry().size() : m_window->size();
    m_window->move(
        WindowPlacement::centredPosition(Displays::all(), Displays::primary(), Displays::cursorPosition(), size));
}

void WindowManager::show()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
}

void WindowManager::focus()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

void WindowManager::hide()
{
    if (m_window)
        m_window->hide();
}

void WindowManager::destroy()
{
    if (!m_window)
        return;
    // This lets the close that follows pass the filter even while prevent-close is on.
    m_destroying = true;
    m_window->close();
    m_window->deleteLater();
}

bool WindowManager::isVisible() const { return m_window && m_window->isVisible(); }

bool WindowManager::isFocused() const { return m_window && m_window->isActiveWindow(); }

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        // Ignoring the event keeps the window open; returning true stops the widget from seeing
        // it.
        if (m_preventClose && !m_destroying) {
            event->ignore();
            Q_EMIT closeRequested();
            return true;
        }
        break;
    case QEvent::WindowActivate: Q_EMIT focused(); break;
    case QEvent::WindowDeactivate: Q_EMIT blurred(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
