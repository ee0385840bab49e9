#pragma once

#include "platform/http/http_headers.h"
#include "platform/http/http_request.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A reply: status, headers and the whole body, already decoded from gzip or
// deflate when the server compressed it (also when the caller set
// Accept-Encoding itself). `request` is the request as finally sent (after
// the request interceptors), with its metadata.
struct HttpResponse {
    int statusCode = 0;
    QByteArray reasonPhrase;
    HttpHeaders headers; // case-insensitive lookup: headers.value("x-response")
    QByteArray body;     // empty for downloads (the body went to the file)
    HttpRequest request;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    QByteArray header(const QByteArray &name) const { return headers.value(name); }
    QString text() const { return QString::fromUtf8(body); }

    // Body parsed as JSON; nullopt when it is empty or not JSON.
    std::optional<nlohmann::ordered_json> jsonBody() const;
    // Body parsed as JSON; throws nlohmann::json::parse_error when it is not.
    nlohmann::ordered_json json() const;
    // Replaces the body by the serialised value (interceptors that decrypt).
    void setJsonBody(const nlohmann::ordered_json &json);
};
