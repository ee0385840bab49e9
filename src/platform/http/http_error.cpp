/*
 * Builds the texts of HTTP errors: a readable name for each kind, a what() string kept in step
 * with the message, and sanitize(), which hides URLs and queries in transport texts.
 */
#include "platform/http/http_error.h"

#include <QRegularExpression>

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::ConnectionTimeout: return QStringLiteral("connection timeout");
    case HttpErrorKind::SendTimeout: return QStringLiteral("send timeout");
    case HttpErrorKind::ReceiveTimeout: return QStringLiteral("receive timeout");
    case HttpErrorKind::BadCertificate: return QStringLiteral("bad certificate");
    case HttpErrorKind::BadResponse: return QStringLiteral("bad response");
    case HttpErrorKind::Cancelled: return QStringLiteral("cancelled");
    case HttpErrorKind::ConnectionError: return QStringLiteral("connection error");
    case HttpErrorKind::Unknown: return QStringLiteral("unknown");
    }
    // Reached only for a value outside the enum's named cases.
    return QStringLiteral("unknown");
}

bool HttpError::isBodyTooLarge() const
{
    // A too-large body is recognised by its kind, the absence of a response and the exact standard
    // text, so any other BadResponse message does not count.
    return m_kind == HttpErrorKind::BadResponse && !m_response && m_message == bodyTooLargeText();
}

QString HttpError::bodyTooLargeText() { return QStringLiteral("响应数据过大"); }

HttpError::HttpError(HttpErrorKind kind, HttpRequest request, std::optional<QString> message,
                     std::optional<HttpResponse> response)
    : m_kind(kind), m_response(std::move(response)), m_request(std::move(request))
{
    setMessage(std::move(message));
}

void HttpError::setMessage(std::optional<QString> message)
{
    // Kept as given: interceptors pass the panel's own texts, which must reach
    // the screens unchanged. The client cleans transport texts before this.
    m_message = std::move(message);
    // what() is rebuilt on every message change, so it never shows an older text.
    updateWhat();
}

QString HttpError::toString() const
{
    static const QRegularExpression urlPattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s\"'<>]*"));
    QString out = QStringLiteral("HttpError [") + httpErrorKindName(m_kind) + QLatin1Char(']');
    // The message is hidden URL by URL as "<url>"; unlike sanitize(), query text outside a URL is
    // kept.
    if (m_message && !m_message->isEmpty())
        out += QStringLiteral(": ") + QString(*m_message).replace(urlPattern, QStringLiteral("<url>"));
    return out;
}

void HttpError::updateWhat() { m_what = toString().toStdString(); }

QString HttpError::sanitize(const QString &text)
{
    static const QRegularExpression urlPattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s\"'<>]*"));
    static const QRegularExpression queryPattern(QStringLiteral("\\?[^\\s\"'<>]*"));
    QString out = text;
    out.replace(urlPattern, QStringLiteral("<url>"));
    // A bare path with a query ("/sumapi/x?token=...") is cut at the "?".
    out.replace(queryPattern, QString());
    return out;
}
