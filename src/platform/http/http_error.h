#pragma once

#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

enum class HttpErrorKind {
    ConnectionTimeout, // no connection (TCP + TLS, or request written) within the connect time-out
    SendTimeout,       // request body made no progress within the send time-out
    ReceiveTimeout,    // no reply data (headers or body) within the receive time-out
    BadCertificate,    // TLS peer certificate not trusted / wrong host
    BadResponse,       // status outside 200..299, or reply rejected by an interceptor
    Cancelled,         // cancelled through the request's HttpCancelToken
    ConnectionError,   // refused, reset, host not found, proxy failure, ...
    Unknown,
};

// Short English name of a kind ("connection timeout", "bad response", ...).
QString httpErrorKindName(HttpErrorKind kind);

// Failure of an HTTP call. Tokens travel in URLs, so no text of a failure
// made by the client carries one: transport texts (Qt's errorString) are
// cleaned with sanitize(), and toString()/what() drop any URL whatever the
// message. message() itself is kept exactly as its maker gave it (an
// interceptor's panel text reaches the screen unchanged).
class HttpError : public std::exception {
public:
    HttpError(HttpErrorKind kind, HttpRequest request, std::optional<QString> message = std::nullopt,
              std::optional<HttpResponse> response = std::nullopt);

    HttpErrorKind kind() const { return m_kind; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    const HttpRequest &request() const { return m_request; }

    // Interceptors may edit the attached reply (e.g. decrypt its body).
    std::optional<HttpResponse> &response() { return m_response; }
    void setMessage(std::optional<QString> message);

    // "HttpError [bad response]: message" (message part omitted when none;
    // URLs in it replaced by "<url>").
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    // The failure of a call whose body passed its request's bounds
    // (maxBodyBytes, maxInflateRatio): a bad response without a reply.
    bool isBodyTooLarge() const;
    static QString bodyTooLargeText();

    // Removes URLs (anything of the form scheme://...) and query strings from
    // a transport error text, e.g. Qt's QNetworkReply::errorString().
    static QString sanitize(const QString &text);

private:
    void updateWhat();

    HttpErrorKind m_kind;
    std::optional<QString> m_message;
    std::optional<HttpResponse> m_response;
    HttpRequest m_request;
    std::string m_what;
};
