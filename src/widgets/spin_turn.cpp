/*
 * Runs a looping 0-to-360-degree animation for one widget only while turning is wanted and the
 * widget is visible: setTurning() and the widget's own Show and Hide events both start or stop it.
 */
#include "widgets/spin_turn.h"

#include <QEvent>
#include <QWidget>

SpinTurn::SpinTurn(QWidget *widget, std::function<void()> onStep) : m_widget(widget)
{
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(1000);
    m_turn.setLoopCount(-1);
    if (onStep)
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [onStep = std::move(onStep)] { onStep(); });
    else
        connect(&m_turn, &QVariantAnimation::valueChanged, widget, qOverload<>(&QWidget::update));
    widget->installEventFilter(this);
}

void SpinTurn::setTurning(bool turning)
{
    m_wanted = turning;
    apply();
}

bool SpinTurn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::Show && m_wanted)
        m_turn.start();
    else if (watched == m_widget && event->type() == QEvent::Hide)
        m_turn.stop();
    return false;
}

void SpinTurn::apply()
{
    // isVisible() is false while an ancestor is hidden; the widget's Show event then starts the
    // turn later.
    const bool run = m_wanted && m_widget->isVisible();
    if (run && m_turn.state() != QAbstractAnimation::Running)
        m_turn.start();
    else if (!run)
        m_turn.stop();
}
