/*
 * Serves each account's Clash text over a loopback HTTPS server, or on the panel's own port when
 * the two ports match, and runs a plain HTTP check server that answers 204. A subscription request
 * goes from handle to answer. answer counts the request, records its headers, applies failNext and
 * then the fault switch, and resolves the token to an account e-mail before encrypting. handle
 * then adds the reply delay. The token-to-text map is rebuilt from the service's accounts by
 * resetSubscriptions, and setSubscription overrides single tokens. port, domain and checkUrl give
 * real ports only after start.
 */
#include "support/standin_subscription.h"

#include "platform/crypto/crypto.h"
#include "support/standin_service.h"

#include <QFile>

StandinSubscriptionServer::StandinSubscriptionServer(StandinService &service, QObject *parent)
    : QObject(parent), m_service(service), m_salt(StandinService::configSalt())
{
    // Fills the map at construction, so every account the service already has is served before any
    // test calls setSubscription.
    resetSubscriptions();
}

StandinSubscriptionServer::~StandinSubscriptionServer() = default;

bool StandinSubscriptionServer::start(quint16 subscriptionPort, quint16 checkPort)
{
    // The zero check keeps a request for any free port from being routed onto the panel; only an
    // explicit match shares it.
    if (subscriptionPort != 0 && subscriptionPort == m_service.panelPort()) {
        // The settings put the subscription on the panel's port: it answers its own paths there.
        m_sharedPort = subscriptionPort;
        // The predicate picks the requests this server takes on the panel's port: paths under
        // /sumapi/.
        m_service.sharePanelPort([](const StandinRequest &r) { return r.path.startsWith(QLatin1String("/sumapi/")); },
                                 [this](const StandinRequest &r) { return handle(r); });
    } else {
        m_server = std::make_unique<StandinHttpServer>(StandinHttpServer::Mode::Https);
        m_server->setHandler([this](const StandinRequest &r) { return handle(r); });
        // When listen fails, the check server is never started.
        if (!m_server->listen(subscriptionPort))
            return false;
    }
    m_check = std::make_unique<StandinHttpServer>(StandinHttpServer::Mode::Http);
    m_check->setHandler([this](const StandinRequest &r) { return handleCheck(r); });
    // Once the subscription side is up, start's result is whether the check server could listen.
    return m_check->listen(checkPort);
}

// Falls back to the shared panel port, which stays 0 if start has not run.
quint16 StandinSubscriptionServer::port() const { return m_server ? m_server->port() : m_sharedPort; }

QString StandinSubscriptionServer::domain() const { return QStringLiteral("localhost:%1").arg(port()); }

QString StandinSubscriptionServer::checkUrl() const
{
    // Before start there is no check server, and the URL carries port 0.
    return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(m_check ? m_check->port() : 0);
}

BuildSettings StandinSubscriptionServer::clientSettings(BuildSettings base) const
{
    base.subscribeDomain = domain();
    base.connectivityCheckUrl = checkUrl();
    return base;
}

void StandinSubscriptionServer::setSubscription(const QString &token, const QByteArray &clashText)
{
    // Replaces any earlier text for the token, including the one resetSubscriptions put there; the
    // next resetSubscriptions discards it again.
    m_subscriptions.insert(token, clashText);
}

void StandinSubscriptionServer::resetSubscriptions()
{
    // Cleared first, so tokens of accounts the service no longer lists stop resolving and get 404.
    m_subscriptions.clear();
    for (const StandinAccount &a : m_service.accounts()) {
        // The demo account gets the file's text; every other account gets a Clash text with empty
        // proxies and rules.
        if (a.email == StandinService::demoEmail)
            m_subscriptions.insert(a.gaToken, demoSubscription());
        else
            m_subscriptions.insert(a.gaToken, QByteArrayLiteral("proxies: []\nrules: []\n"));
    }
}

void StandinSubscriptionServer::clearCounts()
{
    m_requests = 0;
    m_checkRequests = 0;
}

QByteArray StandinSubscriptionServer::demoSubscription()
{
    QFile f(QStringLiteral(ORVEX_TEST_DATA_DIR "/subscription/demo.yaml"));
    // An unreadable file yields an empty array, which is then served, encrypted, as the demo
    // account's text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray StandinSubscriptionServer::loopbackSubscription(int count, const QList<quint16> &ports)
{
    // Node numbers are zero-padded to the digit count of count, at least three wide: count 5 gives
    // 节点 001 to 005, count 1200 gives 节点 0001 to 1200.
    const int width = int(QString::number(count).size());
    QByteArray text = "proxies:\n";
    // Ports are used in turn: with ports {a, b} and count 3, the nodes get a, b, a. An empty port
    // list gives a text with no proxies and never reaches i % ports.size().
    for (int i = 0; i < count && !ports.isEmpty(); ++i) {
        text += "  - name: \"" + QStringLiteral("节点 %1").arg(i + 1, qMax(width, 3), 10, QLatin1Char('0')).toUtf8() +
                "\"\n    type: ss\n    server: 127.0.0.1\n    port: " + QByteArray::number(ports.at(i % ports.size())) +
                "\n    cipher: aes-128-gcm\n    password: \"loopback\"\n";
    }
    text += "rules:\n  - MATCH,DIRECT\n";
    return text;
}

QByteArray StandinSubscriptionServer::encryptFor(const QByteArray &plain, const QString &email, const QString &salt,
                                                 QByteArray iv)
{
    // Because the e-mail is lower-cased first, its case never changes the 16-byte key.
    const QByteArray key = Crypto::hmacSha256(salt.toUtf8(), email.toLower().toUtf8()).left(16);
    // A caller-supplied IV makes the output repeatable; an empty one draws 16 random bytes, so
    // each call differs.
    if (iv.isEmpty())
        iv = Crypto::randomBytes(16);
    // The IV is sent in the clear ahead of the ciphertext, so a reader takes the first 16 decoded
    // bytes as the IV.
    return Crypto::base64Encode(iv + Crypto::aesCbcEncrypt(key, iv, plain, true)).toLatin1();
}

StandinReply StandinSubscriptionServer::handle(const StandinRequest &request)
{
    StandinReply reply = answer(request);
    // Hang and abort replies send nothing, so the delay is set only on replies that go out, the
    // 500s of failNext and Http500 included.
    if (!reply.hang && !reply.abort)
        reply.delayMs = m_replyDelayMs;
    return reply;
}

StandinReply StandinSubscriptionServer::answer(const StandinRequest &request)
{
    // Counting and header capture come before any fault, so tests see every attempt, including
    // those answered with an error.
    ++m_requests;
    m_lastUserAgent = request.header("User-Agent");
    m_lastAcceptEncoding = request.header("Accept-Encoding");
    // failNext comes before the fault switch: with failNext(2) and Fault::Hang, two 500s come
    // first and later requests hang.
    if (m_failNext > 0) {
        --m_failNext;
        return StandinReply::bytes("busy", "text/plain", 500);
    }
    switch (m_fault) {
    case Fault::Hang: {
        StandinReply r;
        r.hang = true;
        return r;
    }
    case Fault::Down: {
        StandinReply r;
        r.abort = true;
        return r;
    }
    case Fault::Http500: return StandinReply::bytes("internal error", "text/plain", 500);
    default: break;
    }

    // "/sumapi/abc/bluebird" splits into four parts with an empty first one; an extra segment or a
    // trailing slash changes the count and gets 404.
    const QStringList parts = request.path.split(QLatin1Char('/'));
    // "", "sumapi", token, "bluebird"
    if (parts.size() != 4 || parts[1] != QLatin1String("sumapi") || parts[3] != QLatin1String("bluebird"))
        return StandinReply::bytes("not found", "text/plain", 404);
    const QString token = parts[2];
    QString email;
    // An empty token never matches, and when two accounts share a token, the last one wins.
    for (const StandinAccount &a : m_service.accounts())
        if (!token.isEmpty() && a.gaToken == token)
            email = a.email;
    if (email.isEmpty() || !m_subscriptions.contains(token))
        return StandinReply::bytes("subscription not found", "text/plain", 404);
    const QByteArray plain = m_subscriptions.value(token);

    // Body faults apply only after the token resolved, so an unknown token still gets 404 under
    // them.
    switch (m_fault) {
    case Fault::Plaintext: return StandinReply::bytes(plain, "text/yaml; charset=utf-8");
    case Fault::WrongHeader:
        return StandinReply::bytes(encryptFor(plain, email, m_salt), "text/plain")
            .header("X-Orvex-Encrypt", "AES-128-CBC");
    case Fault::CorruptBody:
        return StandinReply::bytes("%%% not base64 %%%", "text/plain").header("X-Orvex-Encrypt", "aes-128-cbc");
    case Fault::ShortBody:
        return StandinReply::bytes(Crypto::base64Encode(Crypto::randomBytes(16)).toLatin1(), "text/plain")
            .header("X-Orvex-Encrypt", "aes-128-cbc");
    case Fault::WrongKey:
        return StandinReply::bytes(encryptFor(plain, email, m_salt + QStringLiteral("-other")), "text/plain")
            .header("X-Orvex-Encrypt", "aes-128-cbc");
    default: break;
    }
    // A line break after the Base64 text, as the service's server writes it.
    return StandinReply::bytes(encryptFor(plain, email, m_salt) + "\n", "text/plain")
        .header("x-orvex-encrypt", " aes-128-cbc ");
}

StandinReply StandinSubscriptionServer::handleCheck(const StandinRequest &request)
{
    // Extra routes run first and are not counted; only requests they leave alone count as checks
    // and see the check fault.
    if (m_checkRoutes) {
        if (std::optional<StandinReply> routed = m_checkRoutes(request))
            return *routed;
    }
    ++m_checkRequests;
    StandinReply r;
    switch (m_checkFault) {
    case CheckFault::Down: r.abort = true; return r;
    case CheckFault::Hang: r.hang = true; return r;
    case CheckFault::Status500: return StandinReply::bytes("error", "text/plain", 500);
    case CheckFault::None: break;
    }
    // Any path that reaches here gets status 204 with an empty body.
    r.status = 204;
    return r;
}
