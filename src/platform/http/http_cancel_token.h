#pragma once

#include <functional>
#include <memory>

// Shared cancellation flag for one or several requests. Copies share the same
// state: keep one copy, hand another to HttpRequest::cancelToken, call
// cancel() to abort every request that carries it. Requests that carry an
// already cancelled token fail at once with HttpErrorKind::Cancelled.
class HttpCancelToken {
public:
    HttpCancelToken();

    void cancel();
    bool isCancelled() const;

    // Used by the client: fn runs once on cancel() (at once when already
    // cancelled). Returns an id for unsubscribe().
    int subscribe(std::function<void()> fn) const;
    void unsubscribe(int id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
