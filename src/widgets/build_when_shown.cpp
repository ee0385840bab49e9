/*
 * Defers a widget's build until the widget is visible: request marks the build pending and runs it
 * at once only on a visible widget, and the event filter on the widget runs it on the next Show.
 */
#include "widgets/build_when_shown.h"

#include <QEvent>
#include <QWidget>

BuildWhenShown::BuildWhenShown(QWidget *widget, std::function<void()> build)
    : QObject(widget), m_widget(widget), m_build(std::move(build))
{
    widget->installEventFilter(this);
}

void BuildWhenShown::request()
{
    m_pending = true;
    if (m_widget->isVisible())
        ensure();
}

void BuildWhenShown::ensure()
{
    if (!m_pending)
        return;
    // Cleared before the build runs, so a request made by the build itself marks a new one instead
    // of being lost.
    m_pending = false;
    m_build();
}

bool BuildWhenShown::eventFilter(QObject *watched, QEvent *event)
{
    // Before the widget's own show handling: it is painted built.
    if (watched == m_widget && event->type() == QEvent::Show)
        ensure();
    return false;
}
