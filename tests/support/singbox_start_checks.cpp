#include "singbox_start_checks.h"

#include <QMap>

#include <algorithm>
#include <optional>

namespace {

bool isBase64UrlRaw(const std::string &text)
{
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

bool isHex(const std::string &text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Go's pem.Decode over the lines joined by "\n": one block of the given type,
// nothing after it, a body of padded standard Base64.
bool isPemBlock(const Json &lines, const char *type)
{
    if (!lines.is_array() || lines.size() < 3)
        return false;
    const std::string begin = std::string("-----BEGIN ") + type + "-----";
    const std::string end = std::string("-----END ") + type + "-----";
    if (!lines.front().is_string() || lines.front().get<std::string>() != begin || !lines.back().is_string() ||
        lines.back().get<std::string>() != end)
        return false;
    QByteArray body;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (!lines[i].is_string())
            return false;
        body += QByteArray::fromStdString(lines[i].get<std::string>()).trimmed();
    }
    if (body.isEmpty() || body.size() % 4 != 0)
        return false;
    return bool(
        QByteArray::fromBase64Encoding(body, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors));
}

bool enabled(const Json &block) { return block.is_object() && block.value("enabled", false) == true; }

void checkTls(const Json &tls, const QString &path, QStringList &out)
{
    if (!enabled(tls))
        return;
    const Json reality = tls.value("reality", Json());
    const Json ech = tls.value("ech", Json());
    if (enabled(reality)) {
        if (!enabled(tls.value("utls", Json())))
            out << path + QStringLiteral(": uTLS is required by reality client");
        const Json key = reality.value("public_key", Json(""));
        if (!key.is_string() || key.get<std::string>().size() != 43 || !isBase64UrlRaw(key.get<std::string>()))
            out << path + QStringLiteral(": invalid public_key");
        const Json shortId = reality.value("short_id", Json(""));
        if (!shortId.is_string() || shortId.get<std::string>().size() > 16 || shortId.get<std::string>().size() % 2 ||
            !isHex(shortId.get<std::string>()))
            out << path + QStringLiteral(": invalid short_id");
        if (enabled(ech))
            out << path + QStringLiteral(": Reality is conflict with ECH");
    }
    if (enabled(ech) && ech.contains("config") && !isPemBlock(ech["config"], "ECH CONFIGS"))
        out << path + QStringLiteral(": invalid ECH configs pem");
}

void checkPort(const Json &object, const QString &path, QStringList &out)
{
    if (!object.is_object() || !object.contains("server_port"))
        return;
    const Json &port = object["server_port"];
    const bool fits = port.is_number_unsigned() ? port.get<std::uint64_t>() <= 65535
                                                : port.is_number_integer() && port.get<std::int64_t>() >= 0 &&
                                                      port.get<std::int64_t>() <= 65535;
    if (!fits)
        out << path + QStringLiteral(".server_port: json: cannot unmarshal %1 into Go value of type uint16")
                          .arg(QString::fromStdString(port.dump()));
}

std::string textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Go's base64.StdEncoding: the standard alphabet, padded, line breaks skipped.
std::optional<QByteArray> goBase64(const std::string &text)
{
    QByteArray ascii;
    for (char c : text) {
        if (c == '\r' || c == '\n')
            continue;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return std::nullopt;
        ascii.append(c);
    }
    if (ascii.size() % 4 != 0)
        return std::nullopt;
    const qsizetype pad = ascii.endsWith("==") ? 2 : ascii.endsWith('=') ? 1 : 0;
    if (ascii.left(ascii.size() - pad).contains('='))
        return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// The TUIC client's uuid.FromString: canonical, braced, "urn:uuid:" or 32 hex.
bool goUuid(const std::string &text)
{
    auto hex = [](const std::string &t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    };
    auto canonical = [&hex](const std::string &t) {
        return t.size() == 36 && t[8] == '-' && t[13] == '-' && t[18] == '-' && t[23] == '-' && hex(t.substr(0, 8)) &&
               hex(t.substr(9, 4)) && hex(t.substr(14, 4)) && hex(t.substr(19, 4)) && hex(t.substr(24));
    };
    std::string t = text;
    if (QString::fromStdString(t).startsWith(QLatin1String("urn:uuid:"), Qt::CaseInsensitive)) {
        t = t.substr(9);
        return (t.size() == 32 && hex(t)) || canonical(t);
    }
    if (t.size() == 32)
        return hex(t);
    if (t.size() == 38)
        return t.front() == '{' && t.back() == '}' && canonical(t.substr(1, 36));
    return canonical(t);
}

// The SIP003 option list as the core parses it: "k=v;k2" with backslash
// escapes; none when it does not parse.
std::optional<QMap<QString, QString>> sip003Options(const std::string &text)
{
    QMap<QString, QString> out;
    std::string key;
    std::string value;
    bool inValue = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ';') {
            if (key.empty()) {
                if (i == text.size() && !inValue)
                    break;
                return std::nullopt;
            }
            if (!out.contains(QString::fromStdString(key)))
                out.insert(QString::fromStdString(key), inValue ? QString::fromStdString(value) : QStringLiteral("1"));
            key.clear();
            value.clear();
            inValue = false;
            continue;
        }
        char c = text[i];
        if (c == '=' && !inValue) {
            inValue = true;
            continue;
        }
        if (c == '\\') {
            if (++i >= text.size())
                return std::nullopt;
            c = text[i];
        }
        (inValue ? value : key) += c;
    }
    return out;
}

void checkShadowsocks(const Json &o, const QString &path, QStringList &out)
{
    const std::string method = textOf(o, "method");
    if (method.rfind("2022-", 0) == 0) {
        const std::string password = textOf(o, "password");
        const int length = method == "2022-blake3-aes-128-gcm" ? 16 : 32;
        const QStringList keys = QString::fromStdString(password).split(u':');
        if (password.empty())
            out << path + QStringLiteral(": missing psk");
        else if (method == "2022-blake3-chacha20-poly1305" && keys.size() > 1)
            out << path + QStringLiteral(": invalid argument");
        else
            for (const QString &key : keys) {
                const auto bytes = goBase64(key.toStdString());
                if (!bytes) {
                    out << path + QStringLiteral(": decode key");
                    break;
                }
                if (bytes->size() < length) {
                    out << path + QStringLiteral(": bad key");
                    break;
                }
            }
    }
    if (!o.contains("plugin") || textOf(o, "plugin").empty())
        return;
    const std::string plugin = textOf(o, "plugin");
    const auto opts = sip003Options(textOf(o, "plugin_opts"));
    if (!opts) {
        out << path + QStringLiteral(": parse plugin_opts");
        return;
    }
    if (plugin == "obfs-local") {
        const QString mode = opts->value(QStringLiteral("obfs"), QStringLiteral("http"));
        if (mode != QLatin1String("http") && mode != QLatin1String("tls"))
            out << path + QStringLiteral(": unknown obfs mode ") + mode;
    } else if (plugin == "v2ray-plugin") {
        const QString mode = opts->value(QStringLiteral("mode"), QStringLiteral("websocket"));
        if (mode != QLatin1String("websocket") && mode != QLatin1String("quic"))
            out << path + QStringLiteral(": v2ray-plugin: unknown mode: ") + mode;
        bool ok = true;
        if (mode == QLatin1String("websocket") && opts->contains(QStringLiteral("mux")))
            opts->value(QStringLiteral("mux")).toInt(&ok);
        if (!ok)
            out << path + QStringLiteral(": parse mux value");
    } else {
        out << path + QStringLiteral(": plugin not found: ") + QString::fromStdString(plugin);
    }
}

void checkHysteria2(const Json &o, const QString &path, QStringList &out)
{
    if (o.contains("obfs") && o["obfs"].is_object()) {
        if (textOf(o["obfs"], "password").empty())
            out << path + QStringLiteral(": missing obfs password");
        else if (textOf(o["obfs"], "type") != "salamander")
            out << path + QStringLiteral(": unknown obfs type: ") + QString::fromStdString(textOf(o["obfs"], "type"));
    }
    if (o.contains("server_ports")) {
        const Json &ports = o["server_ports"];
        const Json list = ports.is_array() ? ports : Json::array({ports});
        for (const Json &range : list) {
            const QString r = range.is_string() ? QString::fromStdString(range.get<std::string>()) : QString();
            const qsizetype colon = r.indexOf(u':');
            bool okA = true;
            bool okB = true;
            if (colon > 0)
                r.left(colon).toUShort(&okA);
            if (colon >= 0 && colon < r.size() - 1)
                r.mid(colon + 1).toUShort(&okB);
            if (colon < 0 || !okA || !okB)
                out << path + QStringLiteral(": bad port range: ") + r;
        }
    }
}

} // namespace

QStringList singboxStartRefusals(const Json &config)
{
    QStringList out;
    if (!config.is_object())
        return out;
    if (config.contains("outbounds") && config["outbounds"].is_array()) {
        int i = 0;
        for (const Json &o : config["outbounds"]) {
            const QString path = QStringLiteral("outbounds[%1]").arg(i++);
            checkPort(o, path, out);
            if (o.is_object() && o.value("type", std::string()) == "vless" && o.contains("flow") && o["flow"] != "" &&
                o["flow"] != "xtls-rprx-vision")
                out << path + QStringLiteral(": unsupported flow: ") + QString::fromStdString(o["flow"].dump());
            if (o.is_object() && o.contains("tls"))
                checkTls(o["tls"], path + QStringLiteral(".tls"), out);
            const std::string type = o.is_object() ? textOf(o, "type") : std::string();
            if (type == "shadowsocks")
                checkShadowsocks(o, path, out);
            if (type == "hysteria2")
                checkHysteria2(o, path, out);
            if (type == "tuic" && !goUuid(textOf(o, "uuid")))
                out << path + QStringLiteral(": invalid uuid");
        }
    }
    if (config.contains("dns") && config["dns"].is_object() && config["dns"].contains("servers") &&
        config["dns"]["servers"].is_array()) {
        int i = 0;
        for (const Json &s : config["dns"]["servers"])
            checkPort(s, QStringLiteral("dns.servers[%1]").arg(i++), out);
    }
    return out;
}
