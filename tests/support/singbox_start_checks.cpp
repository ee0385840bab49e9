/*
 * Checks a parsed configuration for the values sing-box refuses while it starts, and returns one
 * text per refusal in document order. singboxStartRefusals walks the outbounds and then
 * dns.servers, handing each element and its JSON path to checkPort. Outbounds also get the vless
 * flow test and checkTls. The helpers only append to the shared list, and they skip a non-object
 * element or block rather than report it.
 */
#include "singbox_start_checks.h"

namespace {

// True when every character is in the URL-safe Base64 alphabet without padding. An empty string
// passes, so callers test the length themselves.
bool isBase64UrlRaw(const std::string &text)
{
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// True when every character is a hex digit of either case. An empty string passes, which lets an
// empty short_id through.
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
    // Three lines are the least that can work: the BEGIN line, one body line and the END line.
    if (!lines.is_array() || lines.size() < 3)
        return false;
    const std::string begin = std::string("-----BEGIN ") + type + "-----";
    const std::string end = std::string("-----END ") + type + "-----";
    if (!lines.front().is_string() || lines.front().get<std::string>() != begin || !lines.back().is_string() ||
        lines.back().get<std::string>() != end)
        return false;
    // Body lines are trimmed and joined without separators before decoding, so line breaks and
    // surrounding spaces do not count toward the length check.
    QByteArray body;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (!lines[i].is_string())
            return false;
        body += QByteArray::fromStdString(lines[i].get<std::string>()).trimmed();
    }
    // Padded Base64 always comes in groups of four characters, so a 60-character body reaches
    // decoding while a 61-character one fails here.
    if (body.isEmpty() || body.size() % 4 != 0)
        return false;
    // With AbortOnBase64DecodingErrors, any character outside the standard alphabet makes the
    // decoding result convert to false.
    return bool(
        QByteArray::fromBase64Encoding(body, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors));
}

// A block counts as enabled only when it is an object whose "enabled" equals true; a missing key
// counts as disabled.
bool enabled(const Json &block) { return block.is_object() && block.value("enabled", false) == true; }

void checkTls(const Json &tls, const QString &path, QStringList &out)
{
    if (!enabled(tls))
        return;
    // Every check below is skipped when TLS itself is disabled, even if reality or ech inside it
    // are enabled.
    const Json reality = tls.value("reality", Json());
    const Json ech = tls.value("ech", Json());
    // Reality errors accumulate, so one block can yield the uTLS, key, short id and ECH conflict
    // texts together.
    if (enabled(reality)) {
        if (!enabled(tls.value("utls", Json())))
            out << path + QStringLiteral(": uTLS is required by reality client");
        // A missing public_key defaults to an empty string and fails the length test. Its 43
        // unpadded Base64 characters carry 258 bits, which is 32 whole bytes.
        const Json key = reality.value("public_key", Json(""));
        if (!key.is_string() || key.get<std::string>().size() != 43 || !isBase64UrlRaw(key.get<std::string>()))
            out << path + QStringLiteral(": invalid public_key");
        // The short id is at most 16 hex digits taken in pairs, so up to 8 bytes; "abcd" passes
        // and "abc" fails on its odd length.
        const Json shortId = reality.value("short_id", Json(""));
        if (!shortId.is_string() || shortId.get<std::string>().size() > 16 || shortId.get<std::string>().size() % 2 ||
            !isHex(shortId.get<std::string>()))
            out << path + QStringLiteral(": invalid short_id");
        if (enabled(ech))
            out << path + QStringLiteral(": Reality is conflict with ECH");
    }
    // The PEM check runs whether or not Reality is enabled. An enabled ECH block without a config
    // key is not checked here.
    if (enabled(ech) && ech.contains("config") && !isPemBlock(ech["config"], "ECH CONFIGS"))
        out << path + QStringLiteral(": invalid ECH configs pem");
}

void checkPort(const Json &object, const QString &path, QStringList &out)
{
    // Only objects that carry server_port are checked, so a missing port is never reported.
    if (!object.is_object() || !object.contains("server_port"))
        return;
    const Json &port = object["server_port"];
    // Unsigned and signed integers are read separately so the 0 to 65535 range is tested without
    // overflow. Any other type fails, whether a float or a string: 65535 fits, while 65536 and -1
    // do not.
    const bool fits = port.is_number_unsigned() ? port.get<std::uint64_t>() <= 65535
                                                : port.is_number_integer() && port.get<std::int64_t>() >= 0 &&
                                                      port.get<std::int64_t>() <= 65535;
    // The message carries the value's JSON text, so 70000 shows bare and "443" keeps its quotes.
    if (!fits)
        out << path + QStringLiteral(".server_port: json: cannot unmarshal %1 into Go value of type uint16")
                          .arg(QString::fromStdString(port.dump()));
}

} // namespace

QStringList singboxStartRefusals(const Json &config)
{
    QStringList out;
    // A document that is not an object yields no refusals.
    if (!config.is_object())
        return out;
    if (config.contains("outbounds") && config["outbounds"].is_array()) {
        // i counts every element, objects or not, so each path matches the element's position in
        // the array.
        int i = 0;
        for (const Json &o : config["outbounds"]) {
            const QString path = QStringLiteral("outbounds[%1]").arg(i++);
            checkPort(o, path, out);
            // An absent or empty flow is allowed. Any other value is reported as its JSON text, so
            // a string flow shows in quotes.
            if (o.is_object() && o.value("type", std::string()) == "vless" && o.contains("flow") && o["flow"] != "" &&
                o["flow"] != "xtls-rprx-vision")
                out << path + QStringLiteral(": unsupported flow: ") + QString::fromStdString(o["flow"].dump());
            if (o.is_object() && o.contains("tls"))
                checkTls(o["tls"], path + QStringLiteral(".tls"), out);
        }
    }
    // DNS servers get only the port check.
    if (config.contains("dns") && config["dns"].is_object() && config["dns"].contains("servers") &&
        config["dns"]["servers"].is_array()) {
        int i = 0;
        for (const Json &s : config["dns"]["servers"])
            checkPort(s, QStringLiteral("dns.servers[%1]").arg(i++), out);
    }
    return out;
}
