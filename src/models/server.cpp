/*
 * Builds an immutable Server from a loosely typed map. Each field is read with the lenient
 * readers. Nested TLS or reality settings and the first transport object win over the flat keys of
 * the same meaning. The whole map is kept in a shared pointer, so copies of the record share it,
 * and raw() hands it to later readers.
 */
#include "models/server.h"

#include "platform/json/json_lenient.h"

namespace {

const Json &field(const Json &map, const char *key)
{
    // Returns a reference to a static null, so callers may hold pointers to it for the program's
    // lifetime, as fromJson does with its pointer locals.
    static const Json null;
    if (!map.is_object())
        return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

const Json &mapOrEmpty(const Json &v)
{
    // Likewise static, so the address taken of it below stays valid after the call.
    static const Json empty = Json::object();
    return v.is_object() ? v : empty;
}

std::optional<QString> firstText(std::initializer_list<const Json *> sources)
{
    for (const Json *s : sources) {
        // Returns the first source that lenientText accepts; later sources are not looked at.
        if (auto t = lenientText(*s))
            return t;
    }
    return std::nullopt;
}

} // namespace

const Json &Server::raw() const
{
    static const Json empty = Json::object();
    // A default-constructed Server has no map, and raw() then gives an empty object instead of
    // dereferencing null.
    return m_raw ? *m_raw : empty;
}

Server Server::fromJson(const Json &map)
{
    Server s;
    // A non-object is replaced by an empty object, so every lookup below yields null and all
    // fields take their defaults.
    s.m_raw = std::make_shared<const Json>(map.is_object() ? map : Json::object());
    const Json &m = *s.m_raw;

    const Json *tlsSettings = &mapOrEmpty(Json());
    // When both are present, tls_settings wins over reality_config.
    if (field(m, "tls_settings").is_object())
        tlsSettings = &field(m, "tls_settings");
    else if (field(m, "reality_config").is_object())
        tlsSettings = &field(m, "reality_config");

    const Json *transport = &mapOrEmpty(Json());
    // The first of these keys whose value is an object supplies the transport settings; later keys
    // are ignored even if present.
    for (const char *key : {"network_settings", "ws_settings", "xhttp_settings"}) {
        if (field(m, key).is_object()) {
            transport = &field(m, key);
            break;
        }
    }

    s.id = lenientInteger(field(m, "id")).value_or(0);
    s.name = lenientText(field(m, "name")).value_or(QString());
    s.type = lenientText(field(m, "type")).value_or(QString()).toLower();
    s.host = lenientText(field(m, "host")).value_or(QString());
    s.port = int(lenientInteger(field(m, "port")).value_or(0));
    s.rate = lenientText(field(m, "rate")).value_or(QStringLiteral("1.0"));
    s.uuid = lenientText(field(m, "uuid"));
    s.alterId = lenientInteger(field(m, "alter_id"));
    s.cipher = lenientText(field(m, "cipher"));
    s.network = lenientText(field(m, "network"));
    // The path comes from the transport's path, then its service_name, then the flat path key.
    s.path = firstText({&field(*transport, "path"), &field(*transport, "service_name"), &field(m, "path")});

    const Json &headers = field(*transport, "headers");
    if (headers.is_object())
        s.host2 = lenientText(field(headers, "Host"));
    // The transport's Host header wins; the flat host2 key is used only when the header gives no
    // text.
    if (!s.host2)
        s.host2 = lenientText(field(m, "host2"));

    const Json &tls = field(m, "tls");
    // A non-empty text is kept as given. An empty text leaves tls unset, the integer 0 gives
    // "none", and any other integer gives "tls". Any other kind also leaves tls unset.
    if (tls.is_string()) {
        const QString t = QString::fromStdString(tls.get<std::string>());
        if (!t.isEmpty())
            s.tls = t;
    } else if (tls.is_number_integer()) {
        s.tls = lenientInteger(tls).value_or(1) == 0 ? QStringLiteral("none") : QStringLiteral("tls");
    }

    // Each of these four fields tries the TLS or reality object first, then the flat keys in the
    // order listed.
    s.sni = firstText({&field(*tlsSettings, "server_name"), &field(m, "server_name"), &field(m, "sni")});
    s.fingerprint = firstText({&field(*tlsSettings, "fingerprint"), &field(m, "fingerprint")});
    s.realityPublicKey = firstText({&field(*tlsSettings, "public_key"), &field(m, "reality_pbk")});
    s.realityShortId = firstText({&field(*tlsSettings, "short_id"), &field(m, "reality_short_id")});
    s.flow = lenientText(field(m, "flow"));
    s.password = lenientText(field(m, "password"));
    return s;
}
