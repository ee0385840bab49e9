/*
 * The label and enabled state come from two things: the busy flag of a running request and the
 * seconds left in m_countdown. refresh derives both from them. startCountdown sets 60 and detaches
 * a coroutine that waits one step, takes a second off and refreshes until zero, stopping if the
 * button is destroyed.
 */
#include "pages/shared/email_code_button.h"

#include "platform/async/detach.h"
#include "platform/logging/log_categories.h"
#include "widgets/screen_guard.h"
#include "widgets/theme.h"

#include <QCoro/QCoroTimer>

#include <chrono>

EmailCodeButton::EmailCodeButton(QWidget *parent) : BusyButton(QStringLiteral("获取验证码"), parent)
{
    // A tonal filled button.
    const ColorScheme &scheme = Theme::scheme();
    QColor disabledFill = scheme.onSurface;
    disabledFill.setAlphaF(0.12);
    QColor disabledText = scheme.onSurface;
    disabledText.setAlphaF(0.38);
    setObjectName(QStringLiteral("emailCodeButton"));
    setMinimumWidth(110);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QPushButton#emailCodeButton { background: %1; color: %2; border: none; border-radius: 12px;"
                       " padding: 0 14px; }"
                       "QPushButton#emailCodeButton:disabled { background: %3; color: %4; }")
            .arg(scheme.secondaryContainer.name(), scheme.onSecondaryContainer.name(),
                 disabledFill.name(QColor::HexArgb), disabledText.name(QColor::HexArgb)));
    setSpinnerColor(scheme.onSecondaryContainer);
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
    detachTask(_runCountdown(), lcUi(), QStringLiteral("[ui] email code countdown"));
}

QCoro::Task<void> EmailCodeButton::_runCountdown()
{
    ScreenGuard guard(this);
    try {
        // The guard is checked again after each sleep, because the button may be deleted while it
        // waits.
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

void EmailCodeButton::refresh()
{
    // Right after startCountdown the label reads "60s"; at 0 the original text returns and the
    // button is enabled.
    setText(m_countdown > 0 ? QStringLiteral("%1s").arg(m_countdown) : QStringLiteral("获取验证码"));
    // While busy, the enabled state is left to BusyButton.
    if (!isBusy())
        setEnabled(m_countdown == 0);
}
