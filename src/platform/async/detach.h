#pragma once

#include "platform/errors/exception_text.h"
#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <utility>

namespace detail {
// Counts the detached tasks of the thread while they run (their frames hold one each).
inline int detachedTasksRunning = 0;
struct DetachedTaskCount {
    DetachedTaskCount() { ++detachedTasksRunning; }
    ~DetachedTaskCount() { --detachedTasksRunning; }
    DetachedTaskCount(const DetachedTaskCount &) = delete;
    DetachedTaskCount &operator=(const DetachedTaskCount &) = delete;
};
} // namespace detail

// How many detached tasks have not ended yet: whoever ends a client in the
// middle of its work (a test's teardown) lets these finish first, since a
// task left suspended when the event loop is gone never ends.
inline int runningDetachedTasks() { return detail::detachedTasksRunning; }

// Starts `task` without waiting for it (fire and forget from a slot or an
// event handler): no failure leaves the handler. A failure is logged under
// `category` as `what` + " failed: " + its text, so `what` carries the
// module's bracketed prefix ("[tunnel] quick connect").
//
// The task runs on as long as what it awaits; tie it to an object's lifetime
// yourself (a QPointer guard inside it) where that matters.
template <typename T> void detachTask(QCoro::Task<T> task, const QLoggingCategory &category, QString what)
{
    [](QCoro::Task<T> t, const QLoggingCategory &cat, QString label) -> QCoro::Task<void> {
        const detail::DetachedTaskCount running;
        try {
            co_await std::move(t);
        } catch (...) {
            qCDebug(cat).noquote() << label + QStringLiteral(" failed: ") + exceptionText(std::current_exception());
        }
    }(std::move(task), category, std::move(what));
}
