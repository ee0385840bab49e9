#include "platform/http/http_request.h"

#include <QStringList>

void HttpRequest::setJsonBody(const nlohmann::ordered_json &json)
{
    const std::string text = json.dump();
    body = QByteArray(text.data(), qsizetype(text.size()));
    headers.set("Content-Type", "application/json");
}

QString HttpRequest::encodedQuery() const
{
    // QUrlQuery leaves "+" and other sub-delimiters alone; servers read a
    // bare "+" as a space, which would corrupt Base64 tokens. Encode
    // everything outside the unreserved set.
    QStringList parts;
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return parts.join(QLatin1Char('&'));
}

QUrl HttpRequest::fullUrl() const
{
    QUrl out = url;
    const QString extraQuery = encodedQuery();
    if (extraQuery.isEmpty())
        return out;
    QString existing = out.hasQuery() ? out.query(QUrl::FullyEncoded) : QString();
    if (!existing.isEmpty())
        existing += QLatin1Char('&');
    out.setQuery(existing + extraQuery, QUrl::StrictMode);
    return out;
}
