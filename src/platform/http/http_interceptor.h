#pragma once

#include "platform/http/http_error.h"
#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <QCoroTask>

// Hook into every call of an HttpClient. Hooks take and return values (no
// references live across a suspension).
//
// Order: all three hooks run in the order the interceptors were added
// (first added = first to see the request, first to see the reply, first to
// see an error).
//
// - onRequest: return the (possibly rewritten) request. Throwing an
//   HttpError fails the call with that error; the error hooks do not run.
// - onResponse: runs for replies with a status in 200..299. Return the
//   (possibly edited) reply, or throw an HttpError to reject it: a rejection
//   goes straight to the caller, the error hooks do not run for it.
// - onError: runs for transport failures, time-outs, cancellation and
//   status codes outside 200..299 (error.response() then holds the reply,
//   body included). Throw an error (the same one, edited, or another) to
//   pass it on to the next interceptor; return a reply to resolve the call
//   with it (the remaining error hooks are then skipped). The default
//   rethrows the error unchanged.
// Exceptions other than HttpError thrown by a hook pass straight to the
// caller untouched (an interceptor that wants a bad response throws one).
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;

    virtual QCoro::Task<HttpRequest> onRequest(HttpRequest request);
    virtual QCoro::Task<HttpResponse> onResponse(HttpResponse response);
    virtual QCoro::Task<HttpResponse> onError(HttpError error);
};
