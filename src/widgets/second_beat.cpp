#include "widgets/second_beat.h"

#include <QDateTime>
#include <QEvent>
#include <QWidget>

#include <algorithm>

SecondBeat::SecondBeat(QWidget *widget, Clock clock)
    : QObject(widget), m_widget(widget),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    // A coarse timer may fire up to 5 % late, past the next second's text.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SecondBeat::fire);
    m_originMs = m_clock();
    widget->installEventFilter(this);
    follow();
}

void SecondBeat::setOrigin(qint64 originMs)
{
    if (originMs == m_originMs)
        return;
    m_originMs = originMs;
    if (m_timer.isActive())
        scheduleAfter(m_clock());
}

qint64 SecondBeat::nextAfter(qint64 ms) const
{
    // The first beat time past `ms`: origin + k s + kLateMs.
    const qint64 since = ms - m_originMs - kLateMs;
    const qint64 k = since >= 0 ? since / 1000 + 1 : -((-since - 1) / 1000);
    return m_originMs + k * 1000 + kLateMs;
}

void SecondBeat::scheduleAfter(qint64 nowMs)
{
    qint64 next = nextAfter(m_lastMs ? std::max(nowMs, *m_lastMs) : nowMs);
    // A new origin may put a beat just after the last one: the samples of a
    // chart stay about a second apart.
    if (m_lastMs && next - *m_lastMs < 500)
        next += 1000;
    // The clock was set back: plan from now.
    if (next - nowMs > 1500)
        next = nextAfter(nowMs);
    m_plannedMs = next;
    m_timer.start(int(std::max<qint64>(0, next - nowMs)));
}

void SecondBeat::fire()
{
    const qint64 now = m_clock();
    // The beat planned, even if the timer (on another clock) fired a
    // millisecond before it; when it is a second late or more (a suspended
    // machine, a clock set forward), the latest beat that fell.
    qint64 due = m_plannedMs;
    if (now >= due + 1000)
        due = nextAfter(now) - 1000;
    m_lastMs = due;
    scheduleAfter(now);
    Q_EMIT beat(due);
}

bool SecondBeat::shown() const
{
    return m_widget->isVisible() && !(m_widget->window()->windowState() & Qt::WindowMinimized);
}

// Starts or stops the timer as the widget is shown or not; on starting again
// after a pause, first the beats that fell meanwhile.
void SecondBeat::follow()
{
    if (m_window != m_widget->window()) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = m_widget->window();
        if (m_window != m_widget)
            m_window->installEventFilter(this);
    }
    if (!shown()) {
        if (m_timer.isActive())
            m_pausedMs = m_clock();
        m_timer.stop();
        return;
    }
    if (m_timer.isActive())
        return;
    const qint64 now = m_clock();
    if (m_pausedMs && now > *m_pausedMs) {
        const qint64 since = m_lastMs ? std::max(*m_pausedMs, *m_lastMs) : *m_pausedMs;
        const qint64 last = nextAfter(now) - 1000;
        const qint64 first = std::max(nextAfter(since), last - (kMaxCatchUp - 1) * 1000);
        for (qint64 at = first; at <= last; at += 1000) {
            m_lastMs = at;
            Q_EMIT beat(at);
        }
    }
    m_pausedMs.reset();
    scheduleAfter(now);
}

bool SecondBeat::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        if (watched == m_widget)
            follow();
        break;
    case QEvent::WindowStateChange:
        if (watched == m_window)
            follow();
        break;
    default: break;
    }
    return false;
}
