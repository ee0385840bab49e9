/*
 * Shared cancellation state: subscribe() files callbacks under increasing ids, and cancel() runs
 * each one once, in id order. After that, new callbacks run at once instead of being kept.
 */
#include "platform/http/http_cancel_token.h"

#include <map>

struct HttpCancelToken::State {
    bool cancelled = false;
    int nextId = 1;
    std::map<int, std::function<void()>> callbacks;
};

HttpCancelToken::HttpCancelToken() : m_state(std::make_shared<State>()) {}

void HttpCancelToken::cancel()
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // Callbacks may unsubscribe others (or themselves) while running.
    auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    for (auto &[id, fn] : callbacks)
        if (fn)
            fn();
}

bool HttpCancelToken::isCancelled() const { return m_state->cancelled; }

int HttpCancelToken::subscribe(std::function<void()> fn) const
{
    if (m_state->cancelled) {
        fn();
        // Id 0 is never issued, so unsubscribing it erases nothing.
        return 0;
    }
    const int id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(fn));
    return id;
}

void HttpCancelToken::unsubscribe(int id) const { m_state->callbacks.erase(id); }
