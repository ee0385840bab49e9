#pragma once

#include "widgets/busy_button.h"

#include <QCoro/QCoroTask>

#include <functional>

// The e-mail code button of the registration and reset screens: a spinner
// while the request runs, then 60 seconds counted down on its label ("59s")
// before it can be pressed again. A refused request enables it at once.
class EmailCodeButton : public BusyButton {
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;

    explicit EmailCodeButton(QWidget *parent = nullptr);

    int countdown() const { return m_countdown; }
    bool sending() const { return isBusy(); }
    void setSending(bool sending);
    // Starts the countdown at 60 (the sending flag is cleared in the same step).
    void startCountdown();
    // Tests shorten the one-second step.
    void setStepMs(int ms) { m_stepMs = ms; }

private:
    QCoro::Task<void> _runCountdown();
    void refresh();

    int m_countdown = 0;
    int m_stepMs = 1000;
};
