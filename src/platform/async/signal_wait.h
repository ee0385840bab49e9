#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

// Awaits one emission of `signal` from `sender`, at most `timeout` long;
// the result says whether the signal came. A sender destroyed first counts
// as no signal. The waiting coroutine resumes on a later turn of the event
// loop, never inside the sender's emission, so the sender may go on (and
// delete itself) undisturbed.
//
// Written for the places that wait on a job that deletes itself after it
// signals: the library's own signal awaiter could lose that resumption under
// load, leaving its caller suspended for good.
template <typename Sender, typename Signal> class SignalWait {
public:
    SignalWait(Sender *sender, Signal signal, std::chrono::milliseconds timeout)
        : m_sender(sender), m_signal(signal), m_timeout(timeout), m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        // The connections hold the state weakly: only the awaiter in the
        // waiting coroutine's frame owns it, so the state (its timer and
        // connections) ends with the wait, and a frame destroyed while waiting
        // is never resumed.
        std::weak_ptr<State> weak = m_state;
        auto settle = [weak, waiter](bool emitted) {
            const std::shared_ptr<State> state = weak.lock();
            if (!state || state->settled)
                return;
            state->settled = true;
            state->emitted = emitted;
            QObject::disconnect(state->onSignal);
            QObject::disconnect(state->onDestroyed);
            state->timer.stop();
            QTimer::singleShot(0, [weak, waiter] {
                if (!weak.expired())
                    waiter.resume();
            });
        };
        State &state = *m_state;
        state.onSignal =
            QObject::connect(m_sender.data(), m_signal, &state.guard, [settle](auto &&...) { settle(true); });
        state.onDestroyed =
            QObject::connect(m_sender.data(), &QObject::destroyed, &state.guard, [settle] { settle(false); });
        state.timer.setSingleShot(true);
        QObject::connect(&state.timer, &QTimer::timeout, &state.guard, [settle] { settle(false); });
        state.timer.start(m_timeout);
    }

    bool await_resume() const noexcept { return m_state->emitted; }

private:
    struct State {
        QObject guard; // ends every connection with the state
        QTimer timer;
        QMetaObject::Connection onSignal;
        QMetaObject::Connection onDestroyed;
        bool settled = false;
        bool emitted = false;
    };

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

template <typename Sender, typename Signal>
SignalWait<Sender, Signal> waitForSignal(Sender *sender, Signal signal, std::chrono::milliseconds timeout)
{
    return SignalWait<Sender, Signal>(sender, signal, timeout);
}
