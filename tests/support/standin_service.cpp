#include "support/standin_service.h"

#include "platform/crypto/crypto.h"
#include "support/standin_content.h"
#include "support/standin_downloads.h"
#include "support/standin_store.h"

#include <QFile>
#include <QUrl>

const QString StandinService::demoEmail = QStringLiteral("demo@orvex.test");
const QString StandinService::demoPassword = QStringLiteral("orvex-demo-2026");

namespace {

// A missing or unreadable key file gives an empty array; callers see that as an empty key or PEM.
QByteArray readKeyFile(const char *name)
{
    QFile f(QStringLiteral(ORVEX_TEST_KEYS_DIR "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hex doubles the length: randomHex(8) gives 16 characters.
QString randomHex(int bytes) { return QString::fromLatin1(Crypto::randomBytes(bytes).toHex()); }

// The salt the stand-in's remote configuration hands out (version 1).
const QString kConfigSalt = QStringLiteral("standin-config-salt-v1-0123456789abcdefg");

} // namespace

// ---------------------------------------------------------------- service

StandinService::StandinService(BuildSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // Accounts come before routes, since the route installers run against the seeded service.
    seedAccounts();
    resetRoutes();
}

StandinService::~StandinService() = default;

bool StandinService::start(StandinPorts ports)
{
    // m_mirrorHost tells where each mirror lives: 2 means its own server, -1 the panel server, and
    // 0 mirror 0's server.
    const quint16 mirrorPorts[2] = {ports.mirrorA, ports.mirrorB};
    for (int i = 0; i < 2; ++i) {
        m_mirrorHost[i] = 2;
        // Port 0 never counts as shared, because each 0 gets its own OS-chosen port. For example,
        // panel 9443 with both mirrors on 9443 gives -1 for both, while mirrors on 9500 and 9500
        // give 2 and 0.
        if (mirrorPorts[i] != 0 && mirrorPorts[i] == ports.panel)
            m_mirrorHost[i] = -1;
        else if (i == 1 && mirrorPorts[1] != 0 && mirrorPorts[1] == mirrorPorts[0])
            m_mirrorHost[i] = m_mirrorHost[0] == -1 ? -1 : 0;
    }
    m_panel = std::make_unique<StandinHttpServer>(StandinHttpServer::Mode::Https);
    m_panel->setHandler([this](const StandinRequest &r) {
        // When both mirrors sit on the panel port, /config.bin is always answered as mirror 0, so
        // only mirror 0's counter and fault apply.
        for (int i = 0; i < 2; ++i)
            if (m_mirrorHost[i] == -1 && r.path == QLatin1String("/config.bin"))
                return handleMirror(i, r);
        // Guests are asked in the order they were added; the first whose predicate accepts the
        // request answers it.
        for (const auto &guest : std::as_const(m_panelGuests))
            if (guest.first(r))
                return guest.second(r);
        return handlePanelHost(r);
    });
    // On a failed listen, start() returns at once and the later servers are never created.
    if (!m_panel->listen(ports.panel))
        return false;
    for (int i = 0; i < 2; ++i) {
        // A mirror that shares a server gets none of its own; its m_mirrors slot stays null and
        // mirrorPort() redirects.
        if (m_mirrorHost[i] != 2)
            continue;
        m_mirrors[i] = std::make_unique<StandinHttpServer>(StandinHttpServer::Mode::Https);
        m_mirrors[i]->setHandler([this, i](const StandinRequest &r) { return handleMirror(i, r); });
        if (!m_mirrors[i]->listen(mirrorPorts[i]))
            return false;
    }
    m_web = std::make_unique<StandinHttpServer>(StandinHttpServer::Mode::Http);
    m_web->setHandler([this](const StandinRequest &r) {
        // The longest prefix answers.
        QString best;
        // For example, with prefixes "/a" and "/a/b", the path "/a/b/c" goes to "/a/b". A path
        // matching no prefix gets 404.
        for (auto it = m_webRoutes.constBegin(); it != m_webRoutes.constEnd(); ++it)
            if (r.path.startsWith(it.key()) && it.key().size() > best.size())
                best = it.key();
        if (best.isEmpty())
            return StandinReply::bytes("not found", "text/plain", 404);
        return m_webRoutes.value(best)(r);
    });
    if (!m_web->listen(ports.web))
        return false;
    // Comes last because the default data embeds the panel port, which is known only after
    // listen().
    setConfigData(defaultConfigData());
    return true;
}

void StandinService::webRoute(const QString &prefix, StandinHandler handler)
{
    m_webRoutes.insert(prefix, std::move(handler));
}

// Returns 0 before start(), and so does webBaseUrl()'s port.
quint16 StandinService::webPort() const { return m_web ? m_web->port() : 0; }

QString StandinService::webBaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(webPort()); }

quint16 StandinService::panelPort() const { return m_panel ? m_panel->port() : 0; }

// Follows the sharing chain: a mirror on the panel reports the panel port, and one sharing mirror
// 0 reports mirror 0's port.
quint16 StandinService::mirrorPort(int index) const
{
    if (m_mirrorHost[index] == -1)
        return panelPort();
    if (m_mirrorHost[index] == 0)
        return mirrorPort(0);
    return m_mirrors[index] ? m_mirrors[index]->port() : 0;
}

void StandinService::sharePanelPort(std::function<bool(const StandinRequest &)> mine, StandinHandler handler)
{
    m_panelGuests.append({std::move(mine), std::move(handler)});
}

QString StandinService::middlewareDomain() const { return QStringLiteral("localhost:%1").arg(panelPort()); }

QString StandinService::apiDomain() const { return QStringLiteral("127.0.0.1:%1").arg(panelPort()); }

QString StandinService::panelBaseUrl() const { return QStringLiteral("https://") + middlewareDomain(); }

QString StandinService::downloadUrl(const QString &file) const
{
    return panelBaseUrl() + QStringLiteral("/download/") + file;
}

// Copies the base settings and points domains, mirrors, keys and CA at the running servers; it is
// meaningful only after start().
BuildSettings StandinService::clientSettings() const
{
    BuildSettings s = m_settings;
    s.apiDomain = apiDomain();
    s.middlewareDomain = middlewareDomain();
    s.configMirrors = {QStringLiteral("https://localhost:%1/config.bin").arg(mirrorPort(0)),
                       QStringLiteral("https://localhost:%1/config.bin").arg(mirrorPort(1))};
    s.configKey = QString::fromLatin1(testConfigKey().toHex());
    s.configVerifyKey = testVerifyKeyPem();
    s.extraCaPem = readKeyFile("ca.pem");
    return s;
}

// ---------------------------------------------------------------- mirrors

QString StandinService::configSalt() { return kConfigSalt; }

// The key file holds hex text; surrounding whitespace is trimmed before it is decoded to raw
// bytes.
QByteArray StandinService::testConfigKey() { return QByteArray::fromHex(readKeyFile("config_key.hex").trimmed()); }

QByteArray StandinService::testSignKeyPem() { return readKeyFile("config_sign.key"); }

QByteArray StandinService::testVerifyKeyPem() { return readKeyFile("config_sign_pub.pem"); }

// Any change must keep keys sorted and add no whitespace. The signature covers these exact bytes,
// and the client is expected to check it against the same form.
QByteArray StandinService::defaultConfigData() const
{
    // Written in canonical form (keys sorted, no blanks): it is signed as is.
    const QByteArray p = QByteArray::number(panelPort());
    const QByteArray installer = "\"" + downloadUrl(QStringLiteral("orvex-setup.exe")).toUtf8() + "\"";
    return "{\"api_domains\":[\"127.0.0.1:" + p +
           "\"],"
           "\"app_update\":{\"download_urls\":{\"linux\":" +
           installer + ",\"windows\":" + installer +
           "},"
           "\"force_update\":" +
           (m_appUpdate.forced ? "true" : "false") +
           ","
           "\"latest_version\":\"" +
           m_appUpdate.latestVersion.toUtf8() +
           "\","
           "\"min_version\":\"1.0.0\",\"update_message\":\"" +
           m_appUpdate.message.toUtf8() +
           "\"},"
           "\"encrypt_salt\":{\"value\":\"" +
           kConfigSalt.toUtf8() +
           "\",\"version\":1},"
           "\"middleware_domains\":[\"localhost:" +
           p +
           "\"],"
           "\"subscribe_domains\":[\"" +
           m_settings.subscribeDomain.toUtf8() +
           "\"],"
           "\"website_url\":\"https://localhost:" +
           p + "/\"}";
}

// Rebuilds the default data, which replaces anything a test set with setConfigData().
void StandinService::setAppUpdate(const QString &latestVersion, bool forced, const QString &message)
{
    m_appUpdate = {latestVersion, forced, message};
    setConfigData(defaultConfigData());
}

void StandinService::setConfigData(const QByteArray &dataText, const QByteArray &signedText)
{
    m_configData = dataText;
    // An empty signedText signs the data itself; a different text lets a test make the signature
    // cover something else.
    m_configSigned = signedText.isEmpty() ? dataText : signedText;
}

// The plaintext is {"data":...,"sign":"<hex>"}, and the output is the 12-byte nonce, then the
// ciphertext, then the tag. An empty signing key leaves out the sign field.
QByteArray StandinService::sealConfigFile(const QByteArray &dataText, const QByteArray &signedText,
                                          const QByteArray &key32, const QByteArray &signKeyPem)
{
    QByteArray document = "{\"data\":" + dataText;
    if (!signKeyPem.isEmpty())
        document += ",\"sign\":\"" + Crypto::rsaSignSha256(signKeyPem, signedText).toHex() + "\"";
    document += "}";
    const QByteArray nonce = Crypto::randomBytes(12);
    const auto [cipher, tag] = Crypto::aesGcmEncrypt(key32, nonce, document);
    return nonce + cipher + tag;
}

QByteArray StandinService::configFile() const
{
    // A fresh random nonce on each call means two fetches of the same data differ byte for byte.
    return sealConfigFile(m_configData, m_configSigned, testConfigKey(), testSignKeyPem());
}

void StandinService::setMirrorFault(int index, MirrorFault fault) { m_mirrorFaults[index] = fault; }

int StandinService::mirrorRequests(int index) const { return m_mirrorRequests[index]; }

StandinReply StandinService::handleMirror(int index, const StandinRequest &request)
{
    // Counts every request to this mirror, including 404s and faulted replies.
    ++m_mirrorRequests[index];
    if (request.path != QLatin1String("/config.bin"))
        return StandinReply::bytes("not found", "text/plain", 404);
    const auto file = [](QByteArray body) { return StandinReply::bytes(body, "application/octet-stream"); };
    switch (m_mirrorFaults[index]) {
    case MirrorFault::Down: {
        StandinReply r;
        r.abort = true;
        return r;
    }
    case MirrorFault::Hang: {
        StandinReply r;
        r.hang = true;
        return r;
    }
    case MirrorFault::Http500: return StandinReply::bytes("mirror error", "text/plain", 500);
    case MirrorFault::Slow: {
        StandinReply r = file(configFile());
        r.delayMs = m_mirrorDelayMs;
        return r;
    }
    case MirrorFault::Corrupt: {
        QByteArray body = configFile();
        // Offset 20 lies past the 12-byte nonce, inside the ciphertext, so GCM authentication
        // fails on decryption.
        body[20] = char(body[20] ^ 0x5a);
        return file(body);
    }
    // Keeps the 12-byte nonce and only 15 more bytes.
    case MirrorFault::Short: return file(configFile().left(27));
    case MirrorFault::WrongSignature:
        // Signs the signed text plus one space, so the signature is well formed but does not match
        // the data.
        return file(sealConfigFile(m_configData, m_configSigned + " ", testConfigKey(), testSignKeyPem()));
    // An empty signing key makes sealConfigFile leave out the sign field.
    case MirrorFault::NoSignature: return file(sealConfigFile(m_configData, m_configSigned, testConfigKey(), {}));
    case MirrorFault::None: break;
    }
    return file(configFile());
}

// ---------------------------------------------------------------- middleware

QString StandinService::decryptHiddenPath(const QString &token, const QByteArray &key16, const QByteArray &iv)
{
    // The token is base64 of an AES-CBC ciphertext, and the IV is the request's X-Trace-Id. A
    // failure here throws and is caught by handlePanelHost as a 400.
    const QByteArray cipher = Crypto::base64Decode(token.toLatin1(), true);
    return QString::fromUtf8(Crypto::aesCbcDecrypt(key16, iv, cipher, true));
}

QByteArray StandinService::encryptReplyBody(const Json &reply, const QByteArray &key16, const QByteArray &iv)
{
    // The reply becomes {"_":"<base64 of ciphertext>"}, the envelope wrapReply sends by default.
    const QByteArray cipher = Crypto::aesCbcEncrypt(key16, iv, dumpJson(reply), true);
    Json body = Json::object();
    body["_"] = Crypto::base64Encode(cipher, true, false).toStdString();
    return dumpJson(body);
}

// Clears only the logs and counters; routes, holds and faults stay.
void StandinService::clearLogs()
{
    m_panelLog.clear();
    m_middlewareRequests.clear();
    m_hiddenPaths.clear();
    m_mirrorRequests[0] = m_mirrorRequests[1] = 0;
}

void StandinService::resetRoutes()
{
    // Custom routes, web routes, recorded bodies and holds a test added are dropped; only what the
    // installers put back remains.
    m_routes.clear();
    m_webRoutes.clear();
    m_lastBodies.clear();
    m_holds.clear();
    // Every endpoint set installs its routes here.
    installAccountRoutes();
    installStandinStoreRoutes(*this);
    installStandinContentRoutes(*this);
}

void StandinService::route(const QByteArray &method, const QString &path, StandinPanelRoute handler)
{
    // A second route for the same method and path replaces the first. An empty method acts as a
    // fallback for any method in dispatch().
    m_routes.insert({method, path}, std::move(handler));
}

// Keyed by the internal /api/v1 path, so it also applies to requests that came through the
// middleware. A new hold for the same path replaces the old one.
std::shared_ptr<StandinHold> StandinService::hold(const QString &path)
{
    auto gate = std::make_shared<StandinHold>();
    m_holds.insert(path, gate);
    return gate;
}

StandinReply StandinService::handlePanelHost(const StandinRequest &raw)
{
    StandinPanelRequest req;
    req.method = raw.method;
    QByteArray iv;
    // "/exn2/user/" is 11 characters, so mid(11) leaves only the encrypted token.
    if (raw.path.startsWith(QLatin1String("/exn2/user/"))) {
        m_middlewareRequests << raw;
        iv = raw.header("X-Trace-Id");
        QString hidden;
        try {
            hidden = decryptHiddenPath(raw.path.mid(11), middlewareKey(), iv);
        } catch (const std::exception &) {
            return StandinReply::bytes("bad envelope", "text/plain", 400);
        }
        m_hiddenPaths << hidden;
        const qsizetype qm = hidden.indexOf(QLatin1Char('?'));
        // For example, the hidden text "/user/info?token=abc" becomes path "/api/v1/user/info"
        // with query "token=abc".
        req.path = QStringLiteral("/api/v1") + (qm < 0 ? hidden : hidden.left(qm));
        req.query = QUrlQuery(qm < 0 ? QString() : hidden.mid(qm + 1));
        req.viaMiddleware = true;
    } else if (raw.path.startsWith(QLatin1String("/download/"))) {
        return StandinDownloads::reply(raw);
    } else if (raw.path.startsWith(QLatin1String("/api/v1"))) {
        req.path = raw.path;
        req.query = QUrlQuery(QString::fromLatin1(raw.rawQuery));
    } else if (raw.path.startsWith(QLatin1String("/static/icons/")) && raw.path.endsWith(QLatin1String(".png"))) {
        // The community links' pictures: one small blue square for every name.
        return StandinReply::bytes(
            QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAIAAABvFaqvAAAAH0lEQVR4nGPQWv2OKohh1K"
                                   "BRg0YNGjVo1KBRgwbeIAByOfbu0WptowAAAABJRU5ErkJggg=="),
            "image/png");
    } else {
        return StandinReply::bytes("not found", "text/plain", 404);
    }
    // An empty body stays unset. A body that fails to parse gets a 400 in plain JSON, even on the
    // middleware path.
    if (!raw.body.isEmpty()) {
        try {
            req.body = parseJson(raw.body);
        } catch (const std::exception &) {
            return StandinReply::json(dumpJson(StandinPanelReply::fail(QStringLiteral("请求格式错误")).body), 400);
        }
    }
    req.token = req.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    req.account = accountForToken(req.token);

    StandinPanelReply reply = dispatch(req);
    // A hold set by the route itself wins over one registered for the path.
    if (!reply.hold)
        reply.hold = m_holds.value(req.path);
    // Direct API calls get plain JSON; middleware calls go through wrapReply with the request's
    // IV.
    if (!req.viaMiddleware) {
        StandinReply r = StandinReply::json(dumpJson(reply.body), reply.status);
        r.hang = reply.hang;
        r.delayMs = reply.delayMs;
        r.hold = reply.hold;
        return r;
    }
    return wrapReply(reply, iv);
}

StandinPanelReply StandinService::dispatch(StandinPanelRequest &req)
{
    // Logging and recording the body come before faults, so faulted requests still show up in the
    // log and in m_lastBodies.
    m_panelLog << QString::fromLatin1(req.method) + QLatin1Char(' ') + req.path;
    m_lastBodies.insert(req.path, req.body);
    static const QStringList open = {QStringLiteral("/api/v1/login"), QStringLiteral("/api/v1/auth/register"),
                                     QStringLiteral("/api/v1/auth/send"), QStringLiteral("/api/v1/password/reset"),
                                     QStringLiteral("/api/v1/getconfig")};
    switch (m_panelFault) {
    case PanelFault::Hang: {
        StandinPanelReply r;
        r.hang = true;
        return r;
    }
    case PanelFault::Http500: {
        StandinPanelReply r = StandinPanelReply::fail(QStringLiteral("服务器内部错误"));
        r.status = 500;
        return r;
    }
    case PanelFault::RetMinusOne:
        // Under RetMinusOne, the login, registration, code-sending, password reset and getconfig
        // paths still reach their routes; all others get ret -1.
        if (!open.contains(req.path))
            return StandinPanelReply::fail({}, -1);
        break;
    case PanelFault::RefuseLogin:
    // RefuseLogin does nothing in dispatch; it passes through to the routes like None.
    case PanelFault::None: break;
    }
    auto it = m_routes.constFind({req.method, req.path});
    // If no route matches the exact method, a route registered with an empty method for the same
    // path answers.
    if (it == m_routes.constEnd())
        it = m_routes.constFind({QByteArray(), req.path});
    if (it == m_routes.constEnd()) {
        StandinPanelReply r = StandinPanelReply::fail(QStringLiteral("接口不存在"));
        r.status = 404;
        return r;
    }
    return (*it)(req);
}

StandinReply StandinService::wrapReply(const StandinPanelReply &reply, const QByteArray &requestIv)
{
    StandinReply out;
    out.status = reply.status;
    out.hang = reply.hang;
    out.delayMs = reply.delayMs;
    out.hold = reply.hold;
    out.header("Content-Type", "application/json");
    // Plain sends the JSON without the X-Response mark, as a server without envelopes would.
    if (m_envelopeFault == EnvelopeFault::Plain) {
        out.body = dumpJson(reply.body);
        return out;
    }
    const bool ownIv = m_envelopeFault != EnvelopeFault::NoReplyIv;
    // An own IV is 16 hex characters, whose 16 bytes fill one AES block; NoReplyIv reuses the
    // request's IV and sends no X-Response-Token.
    const QByteArray iv = ownIv ? randomHex(8).toLatin1() : requestIv;
    out.header("X-Response", "1");
    if (ownIv)
        out.header("X-Response-Token", iv);
    const QByteArray key = middlewareKey();
    switch (m_envelopeFault) {
    case EnvelopeFault::MarkedPlain: out.body = dumpJson(reply.body); break;
    case EnvelopeFault::BadBase64: out.body = R"({"_":"@@not*base64@@"})"; break;
    case EnvelopeFault::PartialBlock: {
        const QByteArray cipher = Crypto::aesCbcEncrypt(key, iv, dumpJson(reply.body), true);
        // Dropping 5 bytes leaves a ciphertext that is not a whole number of 16-byte blocks.
        out.body = "{\"_\":\"" + Crypto::base64Encode(cipher.left(cipher.size() - 5)).toLatin1() + "\"}";
        break;
    }
    case EnvelopeFault::NotJson: {
        // The encryption is valid, but the plaintext is HTML, so decrypting works and JSON parsing
        // fails.
        const QByteArray cipher = Crypto::aesCbcEncrypt(key, iv, "<html>maintenance</html>", true);
        out.body = "{\"_\":\"" + Crypto::base64Encode(cipher).toLatin1() + "\"}";
        break;
    }
    case EnvelopeFault::WrongKey:
        out.body = encryptReplyBody(reply.body, QByteArrayLiteral("0123456789abcdef"), iv);
        break;
    // None and NoReplyIv both land here, with the normal key and the IV chosen above.
    default: out.body = encryptReplyBody(reply.body, key, iv); break;
    }
    return out;
}
