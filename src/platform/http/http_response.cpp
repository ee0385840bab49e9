/*
 * Reads and writes a reply body as JSON. jsonBody() turns an empty or malformed body into nullopt,
 * while json() lets the library's parse error escape.
 */
#include "platform/http/http_response.h"

std::optional<nlohmann::ordered_json> HttpResponse::jsonBody() const
{
    if (body.isEmpty())
        return std::nullopt;
    // Passing false for exceptions makes a syntax error give a discarded value instead of
    // throwing.
    auto value = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

nlohmann::ordered_json HttpResponse::json() const
{
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd());
}

void HttpResponse::setJsonBody(const nlohmann::ordered_json &json)
{
    const std::string text = json.dump();
    body = QByteArray(text.data(), qsizetype(text.size()));
}
