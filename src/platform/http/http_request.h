#pragma once

#include "platform/http/http_cancel_token.h"
#include "platform/http/http_headers.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>

// One HTTP request as it travels through the client and its interceptors.
//
// Callers fill `path` (absolute URL, or a path joined to the client's base
// URL) and `query`. Before the request interceptors run, the client resolves
// them into `url` (absolute, possibly with a query of its own) and keeps
// `query` apart, so an interceptor can read fullUrl(), move the query
// elsewhere and clear it. The query is percent-encoded by the client with
// every reserved character escaped ("+" becomes %2B, never a space).
struct HttpRequest {
    QByteArray method = "GET";
    QString path;        // as given by the caller
    QUrl url;            // resolved by the client before the interceptors run
    QUrlQuery query;     // decoded key/value pairs, appended to url's own query
    HttpHeaders headers; // merged over the client's default headers
    QByteArray body;
    // Per-request metadata for interceptors; never sent.
    QVariantMap extra;

    // Connection route. direct = true: no proxy at all. Otherwise `proxy`
    // when set (e.g. an HTTP proxy on 127.0.0.1:10808), otherwise the
    // client's option, otherwise the application's proxy settings.
    bool direct = false;
    std::optional<QNetworkProxy> proxy;

    // Time-out overrides in milliseconds (0 = none); unset = client option.
    std::optional<int> connectTimeoutMs;
    std::optional<int> sendTimeoutMs;
    std::optional<int> receiveTimeoutMs;

    // Largest 2xx body, after decoding, the call takes (0 = no bound). The
    // transfer is cut as soon as more arrives, or as soon as a compressed
    // body inflates past it or past `maxInflateRatio` times its compressed
    // size (0 = no ratio bound; small bodies are never held to the ratio);
    // the call then fails as HttpError::bodyTooLarge.
    qint64 maxBodyBytes = 0;
    int maxInflateRatio = 0;

    // Optional cancellation; see HttpCancelToken.
    std::optional<HttpCancelToken> cancelToken;

    // Serialises json into body and sets Content-Type application/json.
    void setJsonBody(const nlohmann::ordered_json &json);

    // url with `query` appended (encoded as it will be sent).
    QUrl fullUrl() const;
    // The encoded form of `query` alone ("a=1&b=%2B").
    QString encodedQuery() const;
};
