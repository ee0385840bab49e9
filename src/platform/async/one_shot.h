#pragma once

#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A value delivered once, awaitable from a coroutine. Copies share one state,
// so the producer (a dialog, a sheet) keeps a copy and delivers into it while
// the consumer awaits another. The waiting coroutine resumes on a later turn
// of the event loop, never inside the producer's own call, so the producer may
// finish tearing itself down first. Deliveries after the first are ignored.
template <typename T> class OneShot {
public:
    OneShot() : m_state(std::make_shared<State>()) {}

    void deliver(T value) const
    {
        if (m_state->done)
            return;
        m_state->done = true;
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
    bool isDelivered() const { return m_state->done; }
    const std::optional<T> &peek() const { return m_state->value; }

    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> waiter) const noexcept { m_state->waiter = waiter; }
    T await_resume() const { return *m_state->value; }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state;
};
