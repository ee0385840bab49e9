#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a coroutine to its end in a local event loop (tests only) and gives
// its result; an exception it throws is rethrown here. QCoro::waitFor never
// returns when the task throws, which would hang the test instead.
// Throws std::runtime_error("task timed out") after timeoutMs.
template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 20000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto wrapper = [](QCoro::Task<T> task, bool &done, std::exception_ptr &error, auto &result,
                      QEventLoop &loop) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }(std::move(task), done, error, result, loop);
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task timed out");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
