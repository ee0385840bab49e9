#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

// A once-a-second beat for what a widget shows by the second (a clock, a
// chart's samples), shared by all of it so the client wakes once a second
// and not once per ticking part. Beats fall on whole seconds after an
// origin (the start of a connection), a few milliseconds late, so a clock
// derived from that origin already shows the new second at each beat.
//
// The beat runs only while its widget is shown: hidden (its own widget or an
// ancestor, the window hidden to the tray) or in a minimised window it takes
// no timer. Shown again, it first delivers the beats that fell meanwhile (at
// most kMaxCatchUp, the latest ones), each with the time it fell at, so what
// the parts show is what they would have shown had it run throughout.
class SecondBeat : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCatchUp = 60;
    // How late after the whole second a beat falls.
    static constexpr int kLateMs = 5;

    // Milliseconds since the epoch; empty: the system clock.
    using Clock = std::function<qint64()>;

    explicit SecondBeat(QWidget *widget, Clock clock = {});

    // Beats from now on fall on originMs + k s (milliseconds since the epoch).
    void setOrigin(qint64 originMs);
    // Whether the beat's timer runs now.
    bool running() const { return m_timer.isActive(); }

Q_SIGNALS:
    // A beat that fell at `atMs` (milliseconds since the epoch; earlier than
    // now for a beat delivered on catching up).
    void beat(qint64 atMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool shown() const;
    void follow();
    void fire();
    void scheduleAfter(qint64 nowMs);
    qint64 nextAfter(qint64 ms) const;

    QWidget *m_widget;
    Clock m_clock;
    QPointer<QWidget> m_window;
    QTimer m_timer;
    qint64 m_originMs = 0;
    // The beat the timer waits for.
    qint64 m_plannedMs = 0;
    // The last beat delivered; none before the first.
    std::optional<qint64> m_lastMs;
    // When the beat was stopped, while it rests.
    std::optional<qint64> m_pausedMs;
};
