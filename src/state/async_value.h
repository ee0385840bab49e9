#pragma once

#include "platform/errors/exception_text.h"
#include <QString>

#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

// The state of an asynchronous entry (future entries, asynchronous notifiers).
//
// Three flags that can combine, so a screen can keep showing "the current value"
// while a reload runs or after one failed:
//   isLoading()  a computation is running (first load or reload)
//   hasValue()   a value is present: the last successful result, kept through
//                reloads and failed reloads
//   hasError()   the last computation failed (kept while a retry loads)
//
//   const auto servers = container.read(serversProvider);
//   if (servers.hasValue()) show(servers.value());      // also while reloading
//   if (servers.isLoading()) showSpinner();
//   else if (servers.hasError()) showError(servers.errorMessage());
template <typename T> class AsyncValue {
public:
    using ValueType = T;

    // Loading without a value: the state before the first result.
    AsyncValue() = default;

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue a;
        a.m_loading = false;
        a.m_value = std::move(value);
        return a;
    }
    static AsyncValue error(std::exception_ptr error)
    {
        AsyncValue a;
        a.m_loading = false;
        a.m_error = std::move(error);
        return a;
    }

    // The state of a reload: loading again, keeping the previous value and error.
    AsyncValue asLoading() const
    {
        AsyncValue a = *this;
        a.m_loading = true;
        return a;
    }
    // A failure that keeps the previous value readable.
    AsyncValue withError(std::exception_ptr error) const
    {
        AsyncValue a = *this;
        a.m_loading = false;
        a.m_error = std::move(error);
        return a;
    }

    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return static_cast<bool>(m_error); }
    // Settled with fresh data (neither loading nor failed).
    bool isData() const { return !m_loading && !m_error && m_value.has_value(); }

    // The value; when there is none, rethrows the error, or throws
    // std::logic_error while the first load runs.
    const T &value() const
    {
        if (m_value)
            return *m_value;
        if (m_error)
            std::rethrow_exception(m_error);
        throw std::logic_error("AsyncValue has no value yet");
    }
    const T *valueOrNull() const { return m_value ? &*m_value : nullptr; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }

    std::exception_ptr error() const { return m_error; }
    // The failure's text (what() of a std::exception), empty without an error.
    QString errorMessage() const
    {
        if (!m_error)
            return {};
        return exceptionText(m_error);
    }

    // Errors compare by identity (the same thrown object).
    friend bool operator==(const AsyncValue &a, const AsyncValue &b) requires std::equality_comparable<T>
    {
        return a.m_loading == b.m_loading && a.m_error == b.m_error && a.m_value == b.m_value;
    }

private:
    bool m_loading = true;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};
