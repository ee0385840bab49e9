#pragma once

#include "platform/errors/exception_text.h"
#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <utility>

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
        try {
            co_await std::move(t);
        } catch (...) {
            qCDebug(cat).noquote() << label + QStringLiteral(" failed: ") + exceptionText(std::current_exception());
        }
    }(std::move(task), category, std::move(what));
}
