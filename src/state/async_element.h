#pragma once

#include "state/async_value.h"
#include "state/ref.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Shared by future entries and asynchronous notifiers: runs one computation at a
// time, keeps the previous value through a reload and after a failed one, drops
// the result of a computation that a newer one replaced (latest wins), and wakes
// the readers awaiting the next settled result.
template <typename T> class AsyncElement : public TypedElement<AsyncValue<T>> {
public:
    using TypedElement<AsyncValue<T>>::TypedElement;

    AsyncValue<T> value() override
    {
        this->ensureFresh();
        return current();
    }

    // The next settled result: data at once when settled, else after the running
    // computation (or the one that replaced it) ends. A failure is thrown.
    QCoro::Task<T> next() { return awaitSettled(this->weak_from_this()); }

    void detach() override
    {
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (const auto &w : waiters) {
            w->disposed = true;
            resumeLater(w);
        }
        TypedElement<AsyncValue<T>>::detach();
    }

protected:
    virtual AsyncValue<T> current() const = 0;
    virtual void store(AsyncValue<T> next) = 0;

    // Publishes a new state; settled states wake the awaiting readers.
    void put(AsyncValue<T> next)
    {
        AsyncValue<T> prev = current();
        store(next);
        this->publish(prev, next);
        if (!next.isLoading())
            wakeWaiters();
    }

    // Starts a computation; the previous value stays readable while it loads.
    // keepAlive is held until the computation ends (an asynchronous notifier).
    void run(const std::function<QCoro::Task<T>()> &start, std::shared_ptr<void> keepAlive)
    {
        const std::uint64_t token = ++m_token;
        if (!current().isLoading())
            put(current().asLoading());
        std::optional<QCoro::Task<T>> task;
        try {
            task.emplace(start());
        } catch (...) {
            put(current().withError(std::current_exception()));
            return;
        }
        drive(this->weak_from_this(), token, std::move(*task), std::move(keepAlive));
    }

    // A state published from outside a computation replaces the running one.
    void supersede() { ++m_token; }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool disposed = false;
    };
    // Holds a plain pointer: g++ 12 may destroy a co_await operand's temporaries
    // twice, so the operand must be trivially destructible. The coroutine's local
    // shared_ptr keeps the waiter alive.
    struct WaiterAwaitable {
        Waiter *waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
        void await_resume() const noexcept {}
    };

    static void resumeLater(const std::shared_ptr<Waiter> &w)
    {
        // Queued: a reader never runs inside the publishing code.
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [w] { w->handle.resume(); }, Qt::QueuedConnection);
        else
            w->handle.resume();
    }

    void wakeWaiters()
    {
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (const auto &w : waiters)
            resumeLater(w);
    }

    static QCoro::Task<T> awaitSettled(std::weak_ptr<ElementBase> weak)
    {
        while (true) {
            auto waiter = std::make_shared<Waiter>();
            {
                auto el = weak.lock();
                if (!el || el->container().disposing())
                    throw ContainerDisposedError();
                auto *self = static_cast<AsyncElement *>(el.get());
                self->ensureFresh();
                const AsyncValue<T> s = self->current();
                if (!s.isLoading()) {
                    if (s.hasError())
                        std::rethrow_exception(s.error());
                    co_return s.value();
                }
                self->m_waiters.push_back(waiter);
            }
            co_await WaiterAwaitable{waiter.get()};
            if (waiter->disposed)
                throw ContainerDisposedError();
        }
    }

    static QCoro::Task<> drive(std::weak_ptr<ElementBase> weak, std::uint64_t token, QCoro::Task<T> task,
                               std::shared_ptr<void> keepAlive)
    {
        std::optional<T> result;
        std::exception_ptr error;
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        keepAlive.reset();
        auto el = weak.lock();
        if (!el || el->container().disposing())
            co_return;
        auto *self = static_cast<AsyncElement *>(el.get());
        if (self->m_token != token)
            co_return; // a newer computation or an explicit state replaced this one
        try {
            if (error)
                self->put(self->current().withError(error));
            else
                self->put(AsyncValue<T>::data(std::move(*result)));
        } catch (...) {
        }
    }

    std::vector<std::shared_ptr<Waiter>> m_waiters;
    std::uint64_t m_token = 0;
};

template <typename P> auto Container::future(const P &entry) -> QCoro::Task<typename P::Value::ValueType>
{
    return elementOf(entry).next();
}
