/*
 * Wraps a push button around an asynchronous action: run marks the button busy, and runBusy awaits
 * the action and then clears busy. While the button is busy, paintEvent draws a spinner instead of
 * the label. setBusy switches the enabled state and the spinner together, and it emits busyChanged
 * only when the state really changes.
 */
#include "widgets/busy_button.h"

#include "platform/errors/exception_text.h"
#include "platform/logging/log_categories.h"
#include "widgets/screen_guard.h"
#include "widgets/spinner.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <exception>

namespace {

QCoro::Task<> runBusy(ScreenGuard<BusyButton> guard, std::function<QCoro::Task<>()> action)
{
    try {
        co_await action();
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "[ui] action failed:" << exceptionText(e);
    } catch (...) {
        qCDebug(lcUi).noquote() << "[ui] action failed";
    }
    // The button may have been destroyed while the action ran, so busy is cleared only through the
    // guard.
    if (guard)
        guard->setBusy(false);
}

} // namespace

BusyButton::BusyButton(const QString &text, QWidget *parent) : QPushButton(text, parent), m_spin(this) {}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        // Remembered so that ending busy restores the earlier state; a button that was disabled
        // before stays disabled after.
        m_enabledBefore = isEnabled();
        setEnabled(false);
        m_spin.setTurning(true);
    } else {
        m_spin.setTurning(false);
        setEnabled(m_enabledBefore);
    }
    update();
    Q_EMIT busyChanged(busy);
}

void BusyButton::run(std::function<QCoro::Task<>()> action)
{
    // A second click while busy, or an empty action, starts nothing.
    if (m_busy || !action)
        return;
    setBusy(true);
    runBusy(ScreenGuard<BusyButton>(this), std::move(action));
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);

    // The spinner diameter is at most 18 and 8 less than the shorter side: a 100×32 button gets
    // 18, a 20-high one gets 12, and one 8 or less high gets no spinner.
    const int d = qMin(18, qMin(width(), height()) - 8);
    if (d <= 0)
        return;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    paintSpinnerArc(p, r, m_spin.angle(),
                    m_spinnerColor.isValid() ? m_spinnerColor : palette().color(QPalette::Active, QPalette::ButtonText),
                    2.0);
}
