#pragma once

#include "platform/http/http_error.h"
#include "platform/http/http_response.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Result of one HTTP call run to completion in a test.
struct HttpOutcome {
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    QString otherError; // a non-HttpError exception's what(), or "test wait timed out"
    bool finished = false;
};

// Runs the call in a local event loop (tests only) until it ends or
// timeoutMs passes; exceptions are captured, never lost.
HttpOutcome awaitHttp(QCoro::Task<HttpResponse> task, int timeoutMs = 20000);
