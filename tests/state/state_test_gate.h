#pragma once

// A hand-opened step for test computations: the coroutine suspends on the gate
// and resumes, synchronously, when the test opens it (with a text or a failure),
// so the order in which computations end is decided by the test, not a clock.

#include <QString>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

struct Gate {
    std::coroutine_handle<> waiter;
    bool opened = false;
    bool fail = false;
    QString text;

    void open(const QString &t) { finish(t, false); }
    void failWith(const QString &t) { finish(t, true); }

private:
    void finish(const QString &t, bool f)
    {
        text = t;
        fail = f;
        opened = true;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

// A plain pointer (the Gates list owns the gate): g++ 12 may destroy a co_await
// operand's temporaries twice.
struct GateAwaitable {
    Gate *gate;
    bool await_ready() const noexcept { return gate->opened; }
    void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter = h; }
    QString await_resume() const
    {
        if (gate->fail)
            throw std::runtime_error(gate->text.toStdString());
        return gate->text;
    }
};

// Every computation that passes through gates() appends its gate here.
struct Gates {
    std::vector<std::shared_ptr<Gate>> list;
    GateAwaitable next()
    {
        list.push_back(std::make_shared<Gate>());
        return GateAwaitable{list.back().get()};
    }
    Gate &at(size_t i) { return *list.at(i); }
    size_t count() const { return list.size(); }
    void clear() { list.clear(); }
};

#include <QCoro/QCoroTask>
#include <QTest>

#include <optional>

// Awaits a task from test code (QCoro::waitFor does not pass exceptions on).
template <typename T> struct Outcome {
    std::optional<T> value;
    QString error;
    bool done = false;
};

template <typename T> QCoro::Task<> collectOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

template <typename T> Outcome<T> settle(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    collectOutcome(std::move(task), out);
    (void)QTest::qWaitFor([&] { return out->done; }, 5000);
    return *out;
}

// The awaited text, or "error: " and the failure's message.
inline QString awaitText(QCoro::Task<QString> task)
{
    const Outcome<QString> o = settle(std::move(task));
    if (!o.done)
        return QStringLiteral("still pending");
    return o.value ? *o.value : QStringLiteral("error: ") + o.error;
}
