/*
 * Turns a busy button into the e-mail code button. setSending shows the busy state while a code is
 * requested. startCountdown then starts a coroutine that lowers m_countdown once per step and
 * relabels the button until the count reaches zero.
 */
#include "pages/register/email_code_button.h"

#include "widgets/screen_guard.h"

#include <QCoro/QCoroTimer>

#include <chrono>

EmailCodeButton::EmailCodeButton(QWidget *parent) : BusyButton(QStringLiteral("获取验证码"), parent)
{
    setMinimumHeight(44);
    setMinimumWidth(110);
    setCursor(Qt::PointingHandCursor);
}

void EmailCodeButton::setSending(bool sending)
{
    setBusy(sending);
    refresh();
}

void EmailCodeButton::startCountdown()
{
    m_countdown = kCountdownSeconds;
    setBusy(false);
    refresh();
    _runCountdown();
}

QCoro::Task<void> EmailCodeButton::_runCountdown()
{
    ScreenGuard guard(this);
    try {
        while (guard && m_countdown > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(m_stepMs));
            if (!guard)
                co_return;
            --m_countdown;
            refresh();
        }
    } catch (...) {
    }
}

// While busy, the enabled state is left to the busy button. Otherwise the button stays disabled
// while a count such as "12s" is shown, and is enabled again at 0.
void EmailCodeButton::refresh()
{
    setText(m_countdown > 0 ? QStringLiteral("%1s").arg(m_countdown) : QStringLiteral("获取验证码"));
    if (!isBusy())
        setEnabled(m_countdown == 0);
}
