#include "platform/http/http_interceptor.h"

QCoro::Task<HttpRequest> HttpInterceptor::onRequest(HttpRequest request) { co_return request; }

QCoro::Task<HttpResponse> HttpInterceptor::onResponse(HttpResponse response) { co_return response; }

QCoro::Task<HttpResponse> HttpInterceptor::onError(HttpError error)
{
    throw error;
    co_return HttpResponse{}; // makes this a coroutine: the throw lands in the task
}
