/*
 * Converts per-application routes to and from JSON objects and builds routes from presets.
 * fromJson treats null as absent and throws JsonError on a missing required text or on a value of
 * the wrong kind. toJson writes every field back, with nulls for absent optionals. copyWith and
 * AppPreset::toRoute build new routes from existing values.
 */
#include "models/app_route.h"

#include "platform/format/text_elements.h"

namespace {

// The message names the key and the JSON kind actually found, for example "number".
[[noreturn]] void fail(const char *key, const Json &v)
{
    throw JsonError(std::string("app route: key '") + key + "' has kind " + v.type_name());
}

// A null value counts as absent, so null for an optional key leaves the field at its default.
const Json *present(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString requiredText(const Json &map, const char *key)
{
    const Json *v = present(map, key);
    if (!v)
        throw JsonError(std::string("app route: key '") + key + "' missing");
    if (!v->is_string())
        fail(key, *v);
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json &map, const char *key)
{
    const Json *v = present(map, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, *v);
    return QString::fromStdString(v->get<std::string>());
}

Json textOrNull(const std::optional<QString> &t) { return t ? Json(t->toStdString()) : Json(nullptr); }

} // namespace

AppRoute AppRoute::fromJson(const Json &map)
{
    if (!map.is_object())
        throw JsonError(std::string("app route: not an object but ") + map.type_name());
    AppRoute r;
    r.id = requiredText(map, "id");
    r.name = requiredText(map, "name");

    // A given iconLetter is kept as it is, even an empty one. The name is used only when
    // iconLetter is absent or null.
    if (auto letter = optionalText(map, "iconLetter")) {
        r.iconLetter = *letter;
    } else {
        if (r.name.isEmpty())
            throw JsonError("app route: empty name without iconLetter");
        // The first visible character: a flag or emoji stays whole.
        r.iconLetter = TextElements::initial(r.name);
    }

    if (const Json *c = present(map, "iconColor")) {
        if (!c->is_number_integer())
            fail("iconColor", *c);
        // Only the low 32 bits are kept. Example: -1 becomes 0xffffffff. toJson writes the colour
        // as a non-negative integer, such as 4284704497 for the default, so the value survives a
        // round trip.
        r.iconColor = quint32(c->get<std::int64_t>() & 0xffffffff);
    }

    if (const Json *d = present(map, "domains")) {
        if (!d->is_array())
            fail("domains", *d);
        for (const Json &e : *d) {
            if (!e.is_string())
                fail("domains", e);
            r.domains.append(QString::fromStdString(e.get<std::string>()));
        }
    }

    // A missing action becomes "proxy". Any other text is stored unchecked.
    r.action = optionalText(map, "action").value_or(QStringLiteral("proxy"));
    // A missing enabled keeps the default true.
    if (const Json *e = present(map, "enabled")) {
        if (!e->is_boolean())
            fail("enabled", *e);
        r.enabled = e->get<bool>();
    }
    if (const Json *s = present(map, "serverId")) {
        if (!s->is_number_integer())
            fail("serverId", *s);
        r.serverId = s->get<std::int64_t>();
    }
    r.serverName = optionalText(map, "serverName");
    r.packageName = optionalText(map, "packageName");
    return r;
}

Json AppRoute::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["iconLetter"] = iconLetter.toStdString();
    j["iconColor"] = std::int64_t(iconColor);
    Json d = Json::array();
    for (const QString &s : domains)
        d.push_back(s.toStdString());
    j["domains"] = std::move(d);
    j["action"] = action.toStdString();
    j["enabled"] = enabled;
    // serverId, serverName and packageName are written as null when absent, so fromJson reads them
    // back as absent.
    j["serverId"] = serverId ? Json(*serverId) : Json(nullptr);
    j["serverName"] = textOrNull(serverName);
    j["packageName"] = textOrNull(packageName);
    return j;
}

AppRoute AppRoute::copyWith(std::optional<qint64> newServerId, std::optional<QString> newServerName,
                            std::optional<QString> newAction, std::optional<QStringList> newDomains,
                            std::optional<bool> newEnabled) const
{
    AppRoute r = *this;
    // These two are assigned even when empty, which clears a route's server. The remaining three
    // keep their old values unless given.
    r.serverId = newServerId;
    r.serverName = newServerName;
    if (newAction)
        r.action = *newAction;
    if (newDomains)
        r.domains = *newDomains;
    if (newEnabled)
        r.enabled = *newEnabled;
    return r;
}

// A route from a preset is always enabled and proxied, has no server, and takes the preset's label
// as its name.
AppRoute AppPreset::toRoute() const
{
    AppRoute r;
    r.id = id;
    r.name = label;
    r.iconLetter = letter;
    r.iconColor = color;
    r.domains = domains;
    r.action = QStringLiteral("proxy");
    r.enabled = true;
    r.packageName = packageName;
    return r;
}
