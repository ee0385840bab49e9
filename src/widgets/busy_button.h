#pragma once

#include "widgets/spin_turn.h"

#include <QPushButton>

#include <functional>

#include <qcoro/qcorotask.h>

// A button that, while its action runs, is disabled and shows a spinner in
// place of its text.
//
//     m_submit->run([this]() -> QCoro::Task<> { co_await submit(); });
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text = {}, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The spinner takes the label's colour; filled buttons styled by a style
    // sheet name theirs here (e.g. the scheme's onPrimary).
    void setSpinnerColor(const QColor &color)
    {
        m_spinnerColor = color;
        update();
    }

    // Marks the button busy, awaits the action and clears the mark again when
    // the button still exists. Failures of the action are logged here and go
    // no further; the action reports its own errors to the user.
    void run(std::function<QCoro::Task<>()> action);

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SpinTurn m_spin;
    bool m_busy = false;
    bool m_enabledBefore = true;
    QColor m_spinnerColor;
};
