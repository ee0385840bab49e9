/*
 * Fetches the service's encrypted and signed configuration file and applies its `data` object to
 * the RemoteConfig fields. load() calls _loadFromRemote, which starts one runAttempt per mirror at
 * staggered times; all attempts report to one shared _ConfigRace. Each attempt checks its body
 * through _decodeFile (AES-GCM decrypt, JSON parse, then an RSA signature over a canonical text of
 * `data`). The first body that passes settles the race. _parseData then checks key kinds and
 * writes the domain lists, the salt and the update fields. The anonymous-namespace helpers build
 * the canonical text and do the kind checks.
 */
#include "config/remote_config.h"

#include "platform/async/signal_wait.h"
#include "platform/crypto/crypto.h"
#include "platform/errors/panel_exception.h"
#include "platform/http/http_client.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("quib/1.0.0");

// One run of the mirror race. Attempts report here; the first usable `data`
// settles it and a later one is dropped.
class _ConfigRace : public QObject {
    Q_OBJECT
public:
    // `attempts` is the number of mirrors. Only that many fail() calls, with no success in
    // between, end the race empty.
    explicit _ConfigRace(int attempts) : m_attempts(attempts) {}

    bool settled() const { return m_settled; }
    const std::optional<Json> &data() const { return m_data; }

    // Only the first call counts. It stores the data and emits finished once. Later calls, and
    // calls after close(), do nothing.
    void succeed(Json data)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_data = std::move(data);
        emit finished();
    }
    // load() stopped waiting: whatever comes later is dropped.
    void close() { m_settled = true; }
    // Example with three mirrors: the first two failures only count. The third one settles the
    // race with no data and emits finished.
    void fail()
    {
        if (m_settled)
            return;
        if (++m_failures >= m_attempts) {
            // Every mirror failed ("远程配置所有地址均不可用").
            m_settled = true;
            emit finished();
        }
    }

signals:
    void finished();

private:
    int m_attempts;
    int m_failures = 0;
    // Once set, by succeed, by the last fail or by close, it is never cleared, so finished is
    // emitted at most once.
    bool m_settled = false;
    std::optional<Json> m_data;
};

// Holding the race by shared_ptr keeps it alive until this attempt ends, even after load() has let
// go of it. The settings are held by value for the same reason.
QCoro::Task<void> runAttempt(std::shared_ptr<_ConfigRace> race, BuildSettings settings, QString url,
                             std::chrono::milliseconds timeout)
{
    if (race->settled())
        co_return;
    try {
        HttpClient client;
        HttpRequest request;
        request.method = "GET";
        request.path = url;
        request.headers.set("User-Agent", kUserAgent);
        HttpCancelToken cancel;
        request.cancelToken = cancel;
        // The timer is tied to the race object, so Qt drops it if the race is destroyed first.
        // Otherwise it cancels this request once `timeout` has passed.
        QTimer::singleShot(timeout, race.get(), [cancel]() mutable { cancel.cancel(); });
        const HttpResponse reply = co_await client.send(request);
        // A reply that arrives after the race settled is dropped without counting as a failure.
        if (race->settled())
            co_return;
        // Checked with a copy of the keys: the RemoteConfig that started the
        // race may be gone by the time a late mirror answers.
        const RemoteConfig checker(settings);
        Json data = checker._decodeFile(reply.body);
        race->succeed(std::move(data));
    } catch (...) {
        race->fail();
    }
}

void appendEscaped(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

// Shortest text that reads back as the same double, in the usual script
// number form: plain decimals from 1e-6 up to 1e21, exponent form outside,
// and a whole number keeps ".0".
QString formatReal(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (v == 0)
        return std::signbit(v) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char buf[64];
    // Without a precision argument, to_chars picks the fewest digits that read back as the same
    // double. The sign is added separately, so only the magnitude is formatted here.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    std::string digits = sci.substr(0, ePos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exp10 = std::stoi(sci.substr(ePos + 1));
    const int k = int(digits.size());
    // Example: 1234.5 gives "1.2345e+03", so digits is "12345", k is 5, exp10 is 3 and n is 4.
    const int n = exp10 + 1; // position of the decimal point after the first digit group
    std::string out = v < 0 ? "-" : "";
    // All digits sit before the point. Example: 100 gives digits "1", k 1, n 3, and the result is
    // "1" + "00" + ".0" = "100.0".
    if (k <= n && n <= 21) {
        out += digits + std::string(n - k, '0') + ".0";
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(-n, '0') + digits;
    } else {
        const int e = n - 1;
        out += digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += "e" + std::string(e > 0 ? "+" : "-") + std::to_string(std::abs(e));
    }
    return QString::fromStdString(out);
}

// Writes the canonical text that the signature covers. It has no whitespace, object keys are
// sorted, and arrays keep their order. Example: {"b":1,"a":[true,null]} becomes
// {"a":[true,null],"b":1}.
void appendCanonical(QString &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        // The pointers refer into `value` and are used only while it is still in scope.
        std::vector<std::pair<QString, const Json *>> entries;
        entries.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(QString::fromStdString(it.key()), &it.value());
        // QString compares UTF-16 code units, the order the signer uses.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[key, item] : entries) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            appendEscaped(out, key);
            out += QLatin1Char(':');
            appendCanonical(out, *item);
        }
        out += QLatin1Char('}');
        break;
    }
    case Json::value_t::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const Json &item : value) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            appendCanonical(out, item);
        }
        out += QLatin1Char(']');
        break;
    }
    case Json::value_t::string: appendEscaped(out, QString::fromStdString(value.get<std::string>())); break;
    // Integers and floats are written differently: 2 stays "2" while 2.0 becomes "2.0". The number
    // kind the parser chose therefore changes the signed text.
    case Json::value_t::number_integer: out += QString::number(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += QString::number(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += formatReal(value.get<double>()); break;
    case Json::value_t::boolean: out += value.get<bool>() ? QLatin1String("true") : QLatin1String("false"); break;
    // null, and any kind not listed above, is written as null.
    default: out += QLatin1String("null"); break;
    }
}

// A present key: null counts as missing, as it does for every optional field.
const Json *present(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

// `what` is the key path of the bad value, for example "announcement.title".
[[noreturn]] void wrongKind(const QString &what)
{
    throw JsonError(("remote config: wrong kind of " + what).toStdString());
}

// An absent or null key gives nullopt. A non-array value, or any non-string item, throws. An empty
// array gives an empty list, which _parseData then ignores.
std::optional<QStringList> domainList(const Json &data, const char *key)
{
    const Json *v = present(data, key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        wrongKind(QString::fromLatin1(key));
    QStringList list;
    for (const Json &item : *v) {
        if (!item.is_string())
            wrongKind(QString::fromLatin1(key));
        list << toQString(item);
    }
    return list;
}

void requireKind(const Json &obj, const char *key, Json::value_t kind, const QString &where)
{
    const Json *v = present(obj, key);
    if (!v)
        return;
    // For integer kinds, is_number_integer also accepts unsigned integers, which is how the parser
    // stores a non-negative number.
    const bool ok = kind == Json::value_t::number_integer ? v->is_number_integer() : v->type() == kind;
    if (!ok)
        wrongKind(where + "." + QString::fromLatin1(key));
}

std::optional<QString> optionalText(const Json &obj, const char *key, const QString &where)
{
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(where + "." + QString::fromLatin1(key));
    return toQString(*v);
}

} // namespace

// Each domain list starts as the single built-in domain. A later load only replaces a list when
// the file gives a non-empty one.
RemoteConfig::RemoteConfig(BuildSettings settings) : m_settings(std::move(settings))
{
    apiDomains = QStringList{m_settings.apiDomain};
    subscribeDomains = QStringList{m_settings.subscribeDomain};
    middlewareDomains = QStringList{m_settings.middlewareDomain};
}

QCoro::Task<void> RemoteConfig::load()
{
    // The exception from a failed fetch or decode is swallowed here. A throw from _parseData is
    // swallowed too, but the fields it had already written stay written.
    try {
        const Json data = co_await _loadFromRemote();
        _parseData(data);
    } catch (...) {
        // A failed load keeps what is there; the client starts regardless.
    }
}

QCoro::Task<Json> RemoteConfig::_loadFromRemote()
{
    // The mirror list and timing are copied first, so the staggered attempts use the values as
    // they were when load() began.
    const QStringList mirrors = m_settings.configMirrors;
    if (mirrors.isEmpty())
        throw PanelException(QStringLiteral("远程配置所有地址均不可用"));
    auto race = std::make_shared<_ConfigRace>(int(mirrors.size()));
    const Timing timing = m_timing;
    // The first mirror starts at once. Mirror i starts i × stagger later, so with the defaults the
    // second starts at 500 ms and the third at 1000 ms.
    runAttempt(race, m_settings, mirrors.at(0), timing.attemptTimeout);
    for (int i = 1; i < mirrors.size(); ++i) {
        std::weak_ptr<_ConfigRace> weak = race;
        // The lambda holds only a weak pointer, so a pending start does not keep the race alive.
        // It also does nothing once the race has settled.
        QTimer::singleShot(timing.stagger * i, race.get(), [weak, settings = m_settings, url = mirrors.at(i), timing] {
            if (auto r = weak.lock(); r && !r->settled())
                runAttempt(r, settings, url, timing.attemptTimeout);
        });
    }
    if (!race->settled()) {
        // The wait covers the last attempt's start plus its whole timeout. Example: three mirrors
        // with the default timing give 1500 + 8000 + 2000 = 11500 ms.
        const auto limit = timing.stagger * mirrors.size() + timing.attemptTimeout + std::chrono::seconds(2);
        co_await waitForSignal(race.get(), &_ConfigRace::finished, limit);
    }
    // Settles the race for good, so any attempt still running has its result dropped.
    race->close();
    if (!race->data())
        throw PanelException(QStringLiteral("远程配置所有地址均不可用"));
    co_return *race->data();
}

QByteArray RemoteConfig::_aesDecrypt(const QByteArray &file) const
{
    // The layout is a 12-byte nonce, then the ciphertext, then a 16-byte tag, so 28 bytes is the
    // smallest size, with an empty ciphertext. Example: a 100-byte file splits as 12 + 72 + 16.
    if (file.size() < 28)
        throw PanelException(QStringLiteral("远程配置格式错误：数据长度不足 28 字节"));
    // The configured key is 64 hex digits, which gives 32 key bytes.
    const QByteArray key = _hexToBytes(m_settings.configKey);
    const QByteArray nonce = file.left(12);
    const QByteArray tag = file.right(16);
    const QByteArray cipher = file.mid(12, file.size() - 28);
    return Crypto::aesGcmDecrypt(key, nonce, cipher, tag);
}

void RemoteConfig::_verifySignature(const Json &document) const
{
    const Json *sign = present(document, "sign");
    // An absent, null or empty-string `sign` is reported as missing. A non-string `sign` is
    // reported as the wrong kind.
    if (!sign || (sign->is_string() && sign->get_ref<const std::string &>().empty()))
        throw PanelException(QStringLiteral("远程配置缺少签名字段"));
    if (!sign->is_string())
        wrongKind(QStringLiteral("sign"));
    const QByteArray signature = _hexToBytes(toQString(*sign));
    const auto it = document.find("data");
    // With no `data` key, the signed text is the canonical form of null, which is "null".
    const Json data = it == document.end() ? Json(nullptr) : *it;
    const QByteArray canonical = _canonicalJson(data).toUtf8();
    if (!Crypto::rsaVerifySha256(m_settings.configVerifyKey, canonical, signature))
        throw PanelException(QStringLiteral("远程配置签名验证失败，可能已被篡改"));
}

Json RemoteConfig::_decodeFile(const QByteArray &file) const
{
    // Decryption comes first, so an unauthenticated body fails before its contents are parsed or
    // checked.
    const QByteArray plain = _aesDecrypt(file);
    const Json document = parseJson(plain); // refuses malformed UTF-8
    if (!document.is_object())
        throw JsonError("remote config: expected an object");
    _verifySignature(document);
    return jsonObject(document, "data");
}

void RemoteConfig::_parseData(const Json &data)
{
    if (!data.is_object())
        wrongKind(QStringLiteral("data"));

    // The three domain lists are read together, then applied in order.
    const auto api = domainList(data, "api_domains");
    const auto subscribe = domainList(data, "subscribe_domains");
    const auto middleware = domainList(data, "middleware_domains");
    // API and subscription lists keep the built-in domain first, followed by the listed ones. The
    // middleware list replaces the current one as given.
    if (api && !api->isEmpty())
        apiDomains = _merge(m_settings.apiDomain, *api);
    if (subscribe && !subscribe->isEmpty())
        subscribeDomains = _merge(m_settings.subscribeDomain, *subscribe);
    if (middleware && !middleware->isEmpty())
        middlewareDomains = *middleware;

    // dns_servers, website_url and feature_flags are only checked for kind here. A wrong kind
    // stops the parse before any later key is applied.
    if (const Json *dns = present(data, "dns_servers")) {
        if (!dns->is_object())
            wrongKind(QStringLiteral("dns_servers"));
        for (const char *key : {"domestic", "foreign", "doh"})
            requireKind(*dns, key, Json::value_t::array, QStringLiteral("dns_servers"));
    }

    if (const Json *site = present(data, "website_url"); site && !site->is_string())
        wrongKind(QStringLiteral("website_url"));

    if (const Json *salt = present(data, "encrypt_salt")) {
        if (!salt->is_object())
            wrongKind(QStringLiteral("encrypt_salt"));
        requireKind(*salt, "version", Json::value_t::number_integer, QStringLiteral("encrypt_salt"));
        // A missing version counts as 0, which never beats the starting version of 0, so such a
        // salt is ignored.
        const std::int64_t version = present(*salt, "version") ? salt->at("version").get<std::int64_t>() : 0;
        const QString value = optionalText(*salt, "value", QStringLiteral("encrypt_salt")).value_or(QString());
        // A salt is taken only with a higher version and a non-empty value. Example: at version 0,
        // {version 3, value "x"} is applied, and a later {version 2} leaves version 3 in place.
        if (version > encryptSaltVersion && !value.isEmpty()) {
            encryptSaltVersion = version;
            encryptSalt = value;
        }
    }

    if (const Json *flags = present(data, "feature_flags"); flags && !flags->is_object())
        wrongKind(QStringLiteral("feature_flags"));

    if (const Json *ann = present(data, "announcement")) {
        if (!ann->is_object())
            wrongKind(QStringLiteral("announcement"));
        requireKind(*ann, "enabled", Json::value_t::boolean, QStringLiteral("announcement"));
        for (const char *key : {"title", "content", "url"})
            requireKind(*ann, key, Json::value_t::string, QStringLiteral("announcement"));
    }

    if (const Json *update = present(data, "app_update")) {
        if (!update->is_object())
            wrongKind(QStringLiteral("app_update"));
        const QString where = QStringLiteral("app_update");
        // Read every field before changing any, so a wrong kind inside
        // app_update leaves the update fields as they were.
        const auto latest = optionalText(*update, "latest_version", where);
        // min_version is only checked to be text. It sets no field.
        optionalText(*update, "min_version", where);
        requireKind(*update, "force_update", Json::value_t::boolean, where);
        const bool force = present(*update, "force_update") ? update->at("force_update").get<bool>() : false;
        const auto message = optionalText(*update, "update_message", where);
        std::optional<QMap<QString, QString>> urls;
        if (const Json *u = present(*update, "download_urls")) {
            if (!u->is_object())
                wrongKind(where + ".download_urls");
            QMap<QString, QString> map;
            for (auto it = u->begin(); it != u->end(); ++it) {
                if (!it->is_string())
                    wrongKind(where + ".download_urls");
                map.insert(QString::fromStdString(it.key()), toQString(*it));
            }
            urls = map;
        }
        // latestVersion and updateMessage are replaced even when absent, which clears them, and
        // forceUpdate falls back to false. downloadUrls changes only when download_urls is
        // present.
        latestVersion = latest;
        forceUpdate = force;
        updateMessage = message;
        if (urls)
            downloadUrls = *urls;
    }
}

QString RemoteConfig::_canonicalJson(const Json &value)
{
    QString out;
    appendCanonical(out, value);
    return out;
}

// Accepts digits of either case and needs an even length. An empty string gives an empty array.
// Example: "0aFf" gives the bytes 0x0a and 0xff.
QByteArray RemoteConfig::_hexToBytes(const QString &hex)
{
    if (hex.size() % 2 != 0)
        throw PanelException(QStringLiteral("十六进制文本长度为奇数"));
    QByteArray out;
    out.reserve(hex.size() / 2);
    auto nibble = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex.at(i));
        const int lo = nibble(hex.at(i + 1));
        if (hi < 0 || lo < 0)
            throw PanelException(QStringLiteral("十六进制文本含非法字符"));
        out.append(char(hi << 4 | lo));
    }
    return out;
}

// The built-in domain always comes first. Repeats are dropped by exact, case-sensitive comparison.
// Example: "a" with ["b","a","b"] gives ["a","b"].
QStringList RemoteConfig::_merge(const QString &builtIn, const QStringList &listed)
{
    QStringList merged{builtIn};
    for (const QString &domain : listed)
        if (!merged.contains(domain))
            merged << domain;
    return merged;
}

#include "remote_config.moc"
