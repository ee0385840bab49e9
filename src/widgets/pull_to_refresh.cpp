#include "widgets/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

PullToRefresh *PullToRefresh::attach(QAbstractScrollArea *area, std::function<void()> action)
{
    return new PullToRefresh(area, std::move(action));
}

PullToRefresh::PullToRefresh(QAbstractScrollArea *area, std::function<void()> action)
    : QObject(area), m_area(area), m_action(std::move(action))
{
    area->viewport()->installEventFilter(this);
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the viewport also sends events while the scroll area
    // is being destroyed, when the area can no longer be asked for anything.
    if (event->type() == QEvent::Wheel && watched == m_area->viewport()) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (m_area->verticalScrollBar()->value() == m_area->verticalScrollBar()->minimum() &&
            wheel->angleDelta().y() > 0) {
            m_pull += wheel->angleDelta().y();
            if (m_pull >= kPullDelta) {
                m_pull = 0;
                if (m_action)
                    m_action();
            }
        } else {
            m_pull = 0;
        }
    }
    return QObject::eventFilter(watched, event);
}
